// The arithmetic of a verification run, free of the line: the points and the tolerance as typed,
// the order the points are taken in, and each point's statistics and verdict.
#pragma once

#include "NumberText.h"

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

// A point as typed: a number in the device's unit, or with a "kPa" suffix in kilopascals.
struct TypedPoint {
    double value = 0.0;
    bool kpa = false;
};
// "0,500,1000kPa"; false with the item that is not a point.
bool ParsePoints(const QString& text, QList<TypedPoint>* points, QString* bad);
// Points as the window takes them, in the device's unit: ";" between points, "," or "." as the
// decimal mark ("0; 312,5; 625"). Without ";" the text must be one number, since "0,1000,2000"
// could be three points or two numbers. False with the item refused (the whole text then).
bool ParseWindowPoints(const QString& text, QList<TypedPoint>* points, QString* bad);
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
    bool pass = false;
    std::optional<double> hysteresis; // a point on the way down: its error less the way up's
    bool hysteresisPass = true;
};

// Mean and sample deviation in double, then error and verdict: the unrounded error against the
// tolerance (how many digits a table prints never decides).
void Evaluate(PointResult* result, double span, double tolerance);

// For a point taken on the way down: its error less the error on the way up at the same nominal,
// so that references that differ up and down do not count as hysteresis.
std::optional<double> Hysteresis(const QList<PointResult>& results, int index);

// Sets the hysteresis of point index and, with a tolerance, judges it unrounded.
void EvaluateHysteresis(QList<PointResult>* results, int index,
                        const std::optional<double>& tolerance);
