// Numbers as reports, tables and protocols print them, and how many decimals a verification's
// results need so that no printed line seems to contradict its verdict.
#pragma once

#include <QList>
#include <QString>

#include <cmath>
#include <optional>

// The fixed-point text of a value; one that rounds to zero reads "0.000", never "-0.000".
QString FixedText(double value, int decimals);

// A value is within its limit by its unrounded size: the digits shown never decide.
inline bool Within(double value, double limit) {
    return std::fabs(value) <= limit;
}

// The decimals to print values judged against limit with: at least least and those that show
// limit to two significant figures; more while a printed value beside the printed limit would
// seem to say the opposite of its verdict, up to a bound.
int VerdictDecimals(int least, double limit, const QList<double>& values);

struct ResultDigits {
    int unit = 0;    // readings, errors, hysteresis and tolerances in the device's unit
    int percent = 0; // errors and tolerances in % of the span
};

// The one rule for a verification's numbers: deviceDecimals is what the device shows; errors and
// hystereses are those of the finished points, unrounded.
ResultDigits DigitsOfResults(int deviceDecimals, double span, double tolerance,
                             const QList<double>& errors,
                             const std::optional<double>& hysteresisTolerance,
                             const QList<double>& hystereses);
