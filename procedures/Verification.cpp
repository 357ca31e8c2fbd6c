/*
 * Turns typed text into numbers and evaluates a verification without touching the link. Tolerances
 * and point lists are parsed, kPa points are converted to the device's unit, and the points are
 * ordered, optionally up and then down. Each point's mean, deviation, error and verdict are then
 * computed. Hysteresis is found by pairing a downward point with the upward one at the same
 * nominal.
 */
#include "Verification.h"

#include "CalibMath.h"
#include "RunReason.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

bool ParseTolerance(const QString& text, Tolerance* out) {
    QString number = text.trimmed();
    const bool percent = number.endsWith(QLatin1Char('%'));
    if (percent)
        number.chop(1);
    bool ok = false;
    const double value = number.toDouble(&ok);
    // The value must parse and be finite and positive, so "0" and "-1%" are refused.
    if (!ok || !(value > 0.0) || !std::isfinite(value))
        return false;
    *out = {percent, value};
    return true;
}

namespace {

// One point: a number, in kilopascals with a "kPa" suffix.
bool ParsePoint(const QString& item, TypedPoint* point) {
    QString number = item.trimmed();
    const bool kpa = number.endsWith(QLatin1String("kPa"), Qt::CaseInsensitive);
    if (kpa)
        number.chop(3);
    bool ok = false;
    // Trimmed again, so "1000 kPa", with a blank before the suffix, is accepted.
    const double value = number.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    *point = {value, kpa};
    return true;
}

} // namespace

bool ParsePoints(const QString& text, QList<TypedPoint>* points, QString* bad) {
    points->clear();
    // split keeps empty items, so an empty text or a trailing comma fails with an empty item
    // reported as bad.
    for (const QString& item : text.split(QLatin1Char(','))) {
        TypedPoint point;
        if (!ParsePoint(item, &point)) {
            *bad = item;
            return false;
        }
        points->append(point);
    }
    return true;
}

bool ParseWindowPoints(const QString& text, QList<TypedPoint>* points, QString* bad) {
    points->clear();
    const QStringList items = text.split(QLatin1Char(';'));
    for (const QString& item : items) {
        if (item.trimmed().isEmpty())
            continue;
        TypedPoint point;
        // The comma becomes the decimal point, so 312,5 is 312.5, and a kPa point is refused.
        // Without ';', 0,1000 is read as 0.1000, and 0,1000,2000 fails as a whole.
        if (!ParsePoint(QString(item).replace(QLatin1Char(','), QLatin1Char('.')), &point) ||
            point.kpa) {
            *bad = items.size() == 1 ? text.trimmed() : item.trimmed();
            return false;
        }
        points->append(point);
    }
    if (!points->isEmpty())
        return true;
    *bad = text.trimmed();
    return false;
}

QList<double> PointsInUnit(const QList<TypedPoint>& points, float kpaPerUnit) {
    QList<double> inUnit;
    for (const TypedPoint& p : points)
        inUnit.append(p.kpa ? p.value / double(kpaPerUnit) : p.value);
    return inUnit;
}

QString OutOfRange(double value, float low, float high, const QString& unit) {
    if (CheckReference(float(value), low, high) == ReferenceBound::Inside)
        return QString();
    return OutOfRangeText(value, low, high, unit);
}

QList<PlannedPoint> PlanPoints(const QList<double>& points, bool upDown) {
    QList<PlannedPoint> plan;
    if (!upDown) {
        for (double p : points)
            plan.append({p, Direction::Given});
        return plan;
    }
    QList<double> sorted = points;
    std::sort(sorted.begin(), sorted.end());
    // Duplicates that are exactly equal after sorting are dropped.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (double p : sorted)
        plan.append({p, Direction::Up});
    // The way down starts from the second highest, so the top appears once: 0, 5, 10 give 0↑ 5↑
    // 10↑ 5↓ 0↓. A single point has no way down.
    for (qsizetype i = sorted.size() - 2; i >= 0; --i)
        plan.append({sorted[i], Direction::Down});
    return plan;
}

bool ParseTypedReference(const QString& text, double* value) {
    QString typed = text.trimmed();
    for (QChar& c : typed)
        if (c == QLatin1Char(',') || c == QLatin1Char('/') || c == QLatin1Char('?'))
            c = QLatin1Char('.');
    float single = 0.0f;
    // ParseReference decides whether the text is a valid reference; its float result is dropped.
    if (!ParseReference(typed, &single))
        return false;
    // Kept in double, so that a typed 999.9 is reported as 999.9.
    bool ok = false;
    *value = typed.toDouble(&ok);
    return ok;
}

void Evaluate(PointResult* r, double span, double tolerance) {
    const qsizetype n = r->samples.size();
    double sum = 0.0;
    for (const Sample& s : r->samples)
        sum += double(s.value);
    r->mean = sum / double(n);
    r->deviation.reset();
    if (n >= 2) {
        double squares = 0.0;
        for (const Sample& s : r->samples)
            squares += (double(s.value) - r->mean) * (double(s.value) - r->mean);
        // A sample deviation with n − 1 in the denominator, so it needs two samples.
        r->deviation = std::sqrt(squares / double(n - 1));
    }
    r->error = r->mean - r->reference;
    r->errorPercent = span != 0.0 ? 100.0 * r->error / span : 0.0;
    r->pass = Within(r->error, tolerance);
}

void EvaluateHysteresis(QList<PointResult>* results, int index,
                        const std::optional<double>& tolerance) {
    PointResult& r = (*results)[index];
    r.hysteresis = Hysteresis(*results, index);
    // Passes when there is no hysteresis or no tolerance to judge it against.
    r.hysteresisPass = !r.hysteresis || !tolerance || Within(*r.hysteresis, *tolerance);
}

std::optional<double> Hysteresis(const QList<PointResult>& results, int index) {
    const PointResult& down = results[index];
    if (down.plan.direction != Direction::Down || !down.complete)
        return std::nullopt;
    for (const PointResult& up : results)
        if (up.plan.direction == Direction::Up && up.plan.nominal == down.plan.nominal &&
            up.complete)
            return down.error - up.error;
    return std::nullopt;
}
