#include "NumberText.h"

#include <algorithm>

namespace {

// Never fewer than this in % of the span.
constexpr int kLeastPercentDecimals = 3;
// A value and its limit that agree to this many decimals are printed equal all the same.
constexpr int kMostDecimals = 10;

int TwoSignificant(double limit) {
    if (!(limit > 0.0) || !std::isfinite(limit))
        return 0;
    // The small addition keeps 0.1 from reading as 0.0999... to the logarithm.
    return std::max(0, 1 - int(std::floor(std::log10(limit) + 1e-12)));
}

double Printed(double value, int decimals) {
    return QString::number(std::fabs(value), 'f', decimals).toDouble();
}

bool Contradicts(double value, double limit, int decimals) {
    return Within(value, limit) != (Printed(value, decimals) <= Printed(limit, decimals));
}

QList<double> PercentOf(const QList<double>& values, double span) {
    QList<double> percent;
    for (double v : values)
        percent << 100.0 * v / span;
    return percent;
}

} // namespace

QString FixedText(double value, int decimals) {
    QString text = QString::number(value, 'f', decimals);
    if (text.startsWith(QLatin1Char('-')) && text.toDouble() == 0.0)
        text.remove(0, 1);
    return text;
}

int VerdictDecimals(int least, double limit, const QList<double>& values) {
    int decimals = std::clamp(std::max(least, TwoSignificant(limit)), 0, kMostDecimals);
    for (; decimals < kMostDecimals; ++decimals)
        if (std::none_of(values.begin(), values.end(),
                         [&](double v) { return Contradicts(v, limit, decimals); }))
            break;
    return decimals;
}

ResultDigits DigitsOfResults(int deviceDecimals, double span, double tolerance,
                             const QList<double>& errors,
                             const std::optional<double>& hysteresisTolerance,
                             const QList<double>& hystereses) {
    ResultDigits digits;
    digits.unit = VerdictDecimals(deviceDecimals, tolerance, errors);
    if (hysteresisTolerance)
        digits.unit = std::max(digits.unit,
                               VerdictDecimals(deviceDecimals, *hysteresisTolerance, hystereses));
    if (span == 0.0)
        return {digits.unit, kLeastPercentDecimals};
    // The verdict is the unit's; the per cent beside it must not seem to say otherwise.
    digits.percent =
        VerdictDecimals(kLeastPercentDecimals, 100.0 * tolerance / span, PercentOf(errors, span));
    if (hysteresisTolerance)
        digits.percent =
            std::max(digits.percent,
                     VerdictDecimals(kLeastPercentDecimals, 100.0 * *hysteresisTolerance / span,
                                     PercentOf(hystereses, span)));
    return digits;
}
