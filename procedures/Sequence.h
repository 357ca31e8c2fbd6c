// The calibration sequences a run can follow: the points given (today's plain run), or the
// standard series of electromechanical pressure gauges, as an ordered list of readings.
#pragma once

#include "Verification.h"

#include <QList>
#include <QString>
#include <QStringList>

enum class SequenceKind { Points, DkdA, DkdB, DkdC, Cg17Basic };

// "points", "dkd-a", "dkd-b", "dkd-c", "cg17-basic".
QStringList SequenceNames();
QString SequenceName(SequenceKind kind);
bool ParseSequence(const QString& name, SequenceKind* kind);
// The document that fixes the sequence; empty for points.
QString SequenceStandard(SequenceKind kind);

// Trips to the top point before the first series.
int Preloads(SequenceKind kind);
// The points a sequence takes by default, and the fewest it accepts; 0 for points.
int PointsNeeded(SequenceKind kind);
// PointsNeeded points evenly from low to high; none for points.
QList<double> DefaultPoints(SequenceKind kind, double low, double high);

struct SequenceReading {
    int series = 0; // M1 is 0
    Direction direction = Direction::Given;
    int point = 0; // into SequencePlan::points
};

struct SequencePlan {
    SequenceKind kind = SequenceKind::Points;
    int preloads = 0;
    QList<double> points; // ascending, but for points without up-down: as given
    QList<SequenceReading> readings;
    QList<int> repeatPoints; // cg17-basic: nearest 0 % and 60 % of the span

    int SeriesCount() const;
    bool HasWayDown() const;
    // The reading of a series at its lowest point: the first of a series up, the last of a
    // series down; -1 for a series without readings.
    int ZeroReading(int series) const;
};

// The plan over the points given, or with none given over the sequence's default points from
// low to high; upDown only matters for points. False with the reason when the points are fewer
// than the sequence needs.
bool PlanSequence(SequenceKind kind, const QList<double>& given, bool upDown, double low,
                  double high, SequencePlan* plan, QString* error);
