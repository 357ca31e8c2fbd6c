/*
 * Builds the ordered list of readings for a calibration run. The Sequences table gives each kind
 * its name, standard, preloads, fewest points and series directions. PlanSequence finds the kind's
 * entry through Info and settles the points. It then lets PlanPointsSequence (plain points) or
 * PlanSeries (standard series) append readings whose point field indexes plan->points.
 * SeriesCount, HasWayDown and ZeroReading only read a finished plan.
 */
#include "Sequence.h"

#include <algorithm>
#include <cmath>

namespace {

struct SequenceInfo {
    SequenceKind kind;
    const char* name;
    const char* standard;
    int preloads;
    int points;
    QList<Direction> series;
};

constexpr Direction kUp = Direction::Up;
constexpr Direction kDown = Direction::Down;

// Built once on the first call; the first row, points, is what Info falls back to.
const QList<SequenceInfo>& Sequences() {
    static const QList<SequenceInfo> sequences = {
        {SequenceKind::Points, "points", "", 0, 0, {}},
        {SequenceKind::DkdA, "dkd-a", "DKD-R 6-1", 3, 9, {kUp, kDown, kUp, kDown}},
        {SequenceKind::DkdB, "dkd-b", "DKD-R 6-1", 2, 9, {kUp, kDown, kUp}},
        {SequenceKind::DkdC, "dkd-c", "DKD-R 6-1", 1, 5, {kUp, kDown}},
        // Two short series up over the repeat points follow M1 and M2.
        {SequenceKind::Cg17Basic, "cg17-basic", "EURAMET cg-17", 1, 6, {kUp, kDown, kUp, kUp}},
    };
    return sequences;
}

const SequenceInfo& Info(SequenceKind kind) {
    for (const SequenceInfo& info : Sequences())
        if (info.kind == kind)
            return info;
    return Sequences().constFirst();
}

// Today's run: one series as given, or up and then down with the top taken once.
void PlanPointsSequence(const QList<double>& given, bool upDown, SequencePlan* plan) {
    // With upDown, plan->points becomes the sorted distinct values, and a reading finds its index
    // by exact value. Without it, the index is the position in given, and duplicates stay. Down
    // readings go to series 1 and all others to series 0.
    plan->points = given;
    if (upDown) {
        std::sort(plan->points.begin(), plan->points.end());
        plan->points.erase(std::unique(plan->points.begin(), plan->points.end()),
                           plan->points.end());
    }
    const QList<PlannedPoint> planned = PlanPoints(given, upDown);
    for (qsizetype i = 0; i < planned.size(); ++i) {
        const PlannedPoint& p = planned[i];
        const int series = p.direction == Direction::Down ? 1 : 0;
        const int point = upDown ? int(plan->points.indexOf(p.nominal)) : int(i);
        plan->readings.append({series, p.direction, point});
    }
}

// Strict comparison keeps the first of equally near points; an empty or one-point list gives 0.
int Nearest(const QList<double>& points, double target) {
    int nearest = 0;
    for (int i = 1; i < points.size(); ++i)
        if (std::fabs(points[i] - target) < std::fabs(points[nearest] - target))
            nearest = i;
    return nearest;
}

// Each series runs over every point, reversed when going down. For cg17-basic, series 2 onward
// take only the repeat points. With points 0, 20, 40, 60, 80, 100 and a span of 0 to 100, the
// repeat points are indexes 0 and 3. The readings run up 0..5, down 5..0, then up 0 and 3 twice.
void PlanSeries(const SequenceInfo& info, double low, double high, SequencePlan* plan) {
    const int count = int(plan->points.size());
    QList<int> all;
    for (int i = 0; i < count; ++i)
        all.append(i);
    if (info.kind == SequenceKind::Cg17Basic) {
        plan->repeatPoints = {Nearest(plan->points, low),
                              Nearest(plan->points, low + 0.6 * (high - low))};
        // When both targets land on the same point, deduplication leaves one repeat point.
        std::sort(plan->repeatPoints.begin(), plan->repeatPoints.end());
        plan->repeatPoints.erase(std::unique(plan->repeatPoints.begin(), plan->repeatPoints.end()),
                                 plan->repeatPoints.end());
    }
    for (int series = 0; series < info.series.size(); ++series) {
        const Direction direction = info.series[series];
        // Other kinds leave repeatPoints empty, so every series takes all points.
        QList<int> points = series >= 2 && !plan->repeatPoints.isEmpty() ? plan->repeatPoints : all;
        if (direction == Direction::Down)
            std::reverse(points.begin(), points.end());
        for (int point : points)
            plan->readings.append({series, direction, point});
    }
}

} // namespace

QStringList SequenceNames() {
    QStringList names;
    for (const SequenceInfo& info : Sequences())
        names << QString::fromLatin1(info.name);
    return names;
}

QString SequenceName(SequenceKind kind) {
    return QString::fromLatin1(Info(kind).name);
}

bool ParseSequence(const QString& name, SequenceKind* kind) {
    for (const SequenceInfo& info : Sequences()) {
        if (name == QLatin1String(info.name)) {
            *kind = info.kind;
            return true;
        }
    }
    return false;
}

QString SequenceStandard(SequenceKind kind) {
    return QString::fromLatin1(Info(kind).standard);
}

int Preloads(SequenceKind kind) {
    return Info(kind).preloads;
}

int PointsNeeded(SequenceKind kind) {
    return Info(kind).points;
}

// For dkd-c over 0..10, this gives 0, 2.5, 5, 7.5, 10. The last point is set to high itself rather
// than computed.
QList<double> DefaultPoints(SequenceKind kind, double low, double high) {
    const int count = PointsNeeded(kind);
    QList<double> points;
    for (int i = 0; i < count; ++i)
        points.append(i == count - 1 ? high : low + (high - low) * i / (count - 1));
    return points;
}

// Series are numbered from 0, so the count is the highest number plus one; an empty plan gives 0.
int SequencePlan::SeriesCount() const {
    int count = 0;
    for (const SequenceReading& r : readings)
        count = std::max(count, r.series + 1);
    return count;
}

bool SequencePlan::HasWayDown() const {
    return std::any_of(readings.begin(), readings.end(),
                       [](const SequenceReading& r) { return r.direction == Direction::Down; });
}

// Down readings always replace the choice, so the last one wins. Up readings never do, so the
// first one stays. Given readings replace it only when strictly lower.
int SequencePlan::ZeroReading(int series) const {
    int zero = -1;
    for (int i = 0; i < readings.size(); ++i) {
        const SequenceReading& r = readings[i];
        if (r.series != series)
            continue;
        // Up: the first; down: the last; as given: the lowest point.
        const bool lower = zero < 0 || points[r.point] < points[readings[zero].point];
        if (zero < 0 || r.direction == Direction::Down ||
            (r.direction == Direction::Given && lower))
            zero = i;
    }
    return zero;
}

bool PlanSequence(SequenceKind kind, const QList<double>& given, bool upDown, double low,
                  double high, SequencePlan* plan, QString* error) {
    const SequenceInfo& info = Info(kind);
    SequencePlan planned;
    planned.kind = kind;
    planned.preloads = info.preloads;
    // Points never fails and ignores low and high.
    if (kind == SequenceKind::Points) {
        PlanPointsSequence(given, upDown, &planned);
        *plan = planned;
        return true;
    }
    // Given points replace the defaults entirely, and duplicates count once toward the minimum.
    // For example, dkd-c given 0, 5, 5, 10, 10, 20 has 4 distinct points and is refused.
    planned.points = given.isEmpty() ? DefaultPoints(kind, low, high) : given;
    std::sort(planned.points.begin(), planned.points.end());
    planned.points.erase(std::unique(planned.points.begin(), planned.points.end()),
                         planned.points.end());
    if (planned.points.size() < info.points) {
        *error = QStringLiteral("%1 needs at least %2 different points; %3 given")
                     .arg(QString::fromLatin1(info.name))
                     .arg(info.points)
                     .arg(planned.points.size());
        return false;
    }
    PlanSeries(info, low, high, &planned);
    *plan = planned;
    return true;
}
