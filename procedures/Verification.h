// The arithmetic of a verification run, free of the line: the points and the tolerance as typed,
// the order the points are taken in, and each point's statistics and verdict.
#pragma once

#include "NumberText.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// Readings judged against a tolerance, in this many digits at most.
constexpr int kMostDecimals = 6;

struct Tolerance {
    bool percent = false; // of the span
    double value = 0.0;
    double InUnit(double span) const { return percent ? span * value / 100.0 : value; }
};
// "0.1%" or "0.5"; a positive number either way.
bool ParseTolerance(const QString& text, Tolerance* out);

// A point as typed: a number in the device's unit, or with a "kPa" suffix in kilopascals.
struct TypedPoint {
    double value = 0.0;
    bool kpa = false;
};
// "0,500,1000kPa"; false with the item that is not a point.
bool ParsePoints(const QString& text, QList<TypedPoint>* points, QString* bad);
// Every point in the device's unit.
QList<double> PointsInUnit(const QList<TypedPoint>& points, float kpaPerUnit);

// Why a point or reference is refused: outside the range widened by 5 % of its span, as the
// window's reference fields refuse it; empty when inside.
QString OutOfRange(double value, float low, float high, const QString& unit);

enum class Direction { Given, Up, Down };
struct PlannedPoint {
    double nominal = 0.0;
    Direction direction = Direction::Given;
};
// The points in the order given, or with upDown ascending and then descending, the top once.
QList<PlannedPoint> PlanPoints(const QList<double>& points, bool upDown);

// A reference as the window's reference fields take it: ',', '/' and '?' stand for the point
// (where a Russian keyboard has it), and the whole text is one number.
bool ParseTypedReference(const QString& text, double* value);

struct Sample {
    QDateTime time;
    float value = 0.0f;
};

struct PointResult {
    PlannedPoint plan;
    double reference = 0.0;
    bool typed = false;                       // a reference other than the nominal was entered
    QList<double> referenceReadingsKpa;       // the instrument's, while the samples were taken
    std::optional<double> referenceSpreadKpa; // their largest less their smallest
    int referenceRepeats = 0; // taken again because the reference moved while sampled
    QList<Sample> samples;
    bool complete = false; // every sample taken
    int retries = 0;       // requests asked again after a missed reply
    double mean = 0.0;
    std::optional<double> deviation; // from two samples on
    double error = 0.0;              // mean - reference
    double errorPercent = 0.0;       // of the span
    double errorShown = 0.0;         // error rounded to the digits shown
    bool pass = false;
    std::optional<double> hysteresis; // a point on the way down: its mean less the way up's
    bool hysteresisPass = true;
};

// A value rounded to the digits a table shows it with.
double Shown(double value, int decimals);

// Mean and sample deviation in double, then error and verdict: the error as shown with decimals
// digits against the tolerance, so that a line never contradicts its verdict.
void Evaluate(PointResult* result, double span, double tolerance, int decimals);

// For a point taken on the way down: its mean less the mean on the way up at the same nominal.
std::optional<double> Hysteresis(const QList<PointResult>& results, int index);

// Sets the hysteresis of point index and, with a tolerance, judges it as shown.
void EvaluateHysteresis(QList<PointResult>* results, int index,
                        const std::optional<double>& tolerance, int decimals);
