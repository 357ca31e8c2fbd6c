// The arithmetic of a verification run, free of the line: the points and the tolerance as typed,
// the order the points are taken in, and each point's statistics and verdict.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

struct Tolerance {
    bool percent = false; // of the span
    double value = 0.0;
    double InUnit(double span) const { return percent ? span * value / 100.0 : value; }
};
// "0.1%" or "0.5"; a positive number either way.
bool ParseTolerance(const QString& text, Tolerance* out);

// "0,500,1000" in the device's unit, an item with a "kPa" suffix in kilopascals; every point in
// the device's unit. false with the item that is not a point.
bool ParsePoints(const QString& text, float kpaPerUnit, QList<double>* points, QString* bad);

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
    bool typed = false; // a reference other than the nominal was entered
    QList<Sample> samples;
    bool complete = false; // every sample taken
    float mean = 0.0f;
    std::optional<float> deviation; // from two samples on
    double error = 0.0;             // mean - reference
    double errorPercent = 0.0;      // of the span
    bool pass = false;
};

// Mean and deviation by the window's statistics, then error and verdict: |error| <= tolerance.
void Evaluate(PointResult* result, double span, double tolerance);

// For a point taken on the way down: its mean less the mean on the way up at the same nominal.
std::optional<double> Hysteresis(const QList<PointResult>& results, int index);
