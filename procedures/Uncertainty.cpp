/*
 * Builds the uncertainty budget. EvaluateBudget files each taken reading's error, its samples'
 * mean less its reference, into a series-by-point table. Then, for every point with a reading, it
 * derives the mean error and, by sequence kind, the repeatability and hysteresis. These, the
 * resolution and the run's zero deviation become standard uncertainties, mostly through the
 * rectangular formula. Only with a register reference are they combined as a root sum of squares
 * and expanded by kCoverage. ToJson writes every value in the unit and in % of the span, and
 * ShownExpanded rounds U up for display.
 */
#include "Uncertainty.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

// A rectangular distribution of full width w has the standard deviation w / 2√3.
double Rectangular(double width) {
    // A resolution of 0.01 gives 0.01 / 3.464 ≈ 0.00289.
    return width / (2.0 * std::sqrt(3.0));
}

double Mean(const QList<double>& values) {
    double sum = 0.0;
    for (double v : values)
        sum += v;
    // Callers pass only non-empty lists.
    return sum / double(values.size());
}

// The samples' own deviation of their mean, s/√n; none from one sample.
std::optional<double> DeviationOfMean(const QList<double>& samples) {
    const qsizetype n = samples.size();
    if (n < 2)
        return std::nullopt;
    const double mean = Mean(samples);
    double squares = 0.0;
    for (double s : samples)
        squares += (s - mean) * (s - mean);
    // Samples 1, 2, 3: the mean is 2 and the squares sum to 2, so s = 1 and the result is 1 / √3 ≈
    // 0.577.
    return std::sqrt(squares / double(n - 1)) / std::sqrt(double(n));
}

// Absent when either error is missing, so a gap never counts as a difference of zero.
std::optional<double> Apart(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b)
        return std::nullopt;
    return std::fabs(*a - *b);
}

// An absent side is ignored rather than treated as zero. When both are absent, the result stays
// absent.
std::optional<double> Larger(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::max(*a, *b);
}

// e(i, j) by series i and point j.
using ErrorTable = QList<QList<std::optional<double>>>;

std::optional<double> At(const ErrorTable& e, int series, int point) {
    // A series past the table's end reads as absent, so the kinds below may ask for series 2 or 3
    // of a plan with fewer series. The point is not checked and must be in range.
    return series < e.size() ? e[series][point] : std::nullopt;
}

// The largest range of the upward errors (M1, M3, M4) at any repeat point.
std::optional<double> RepeatRange(const ErrorTable& e, const QList<int>& repeatPoints) {
    std::optional<double> largest;
    for (int point : repeatPoints) {
        QList<double> up;
        for (int series : {0, 2, 3})
            if (const std::optional<double> value = At(e, series, point))
                up << *value;
        // A range needs two values: upward errors 0.1, 0.3 and 0.2 give 0.2.
        if (up.size() >= 2)
            largest = Larger(largest, *std::max_element(up.begin(), up.end()) -
                                          *std::min_element(up.begin(), up.end()));
    }
    return largest;
}

// Chosen by sequence kind. DkdA takes the larger of |e2−e0| and |e3−e1|, DkdB takes |e2−e0|, and
// Cg17Basic takes the run's repeat range, the same at every point. DkdC and Points have none, and
// the point's uncertainty then falls back to its samples' deviation of the mean.
std::optional<double> Repeatability(const SequencePlan& plan, const ErrorTable& e, int j) {
    switch (plan.kind) {
    case SequenceKind::DkdA:
        return Larger(Apart(At(e, 2, j), At(e, 0, j)), Apart(At(e, 3, j), At(e, 1, j)));
    case SequenceKind::DkdB:
        return Apart(At(e, 2, j), At(e, 0, j));
    case SequenceKind::Cg17Basic:
        return RepeatRange(e, plan.repeatPoints);
    case SequenceKind::DkdC:
    case SequenceKind::Points:
        break;
    }
    return std::nullopt;
}

std::optional<double> Hysteresis(const SequencePlan& plan, const ErrorTable& e, int j) {
    if (!plan.HasWayDown())
        return std::nullopt;
    const std::optional<double> first = Apart(At(e, 1, j), At(e, 0, j));
    if (plan.kind != SequenceKind::DkdA)
        return first;
    const std::optional<double> second = Apart(At(e, 3, j), At(e, 2, j));
    if (!first || !second)
        return std::nullopt;
    // DkdA averages its two up-down pairs and needs both: 0.02 and 0.04 give 0.03.
    return (*first + *second) / 2.0;
}

// The largest difference between the zero errors of consecutive series.
double ZeroDeviation(const SequencePlan& plan, const QList<std::optional<double>>& readingErrors) {
    double largest = 0.0;
    std::optional<double> previous;
    for (int series = 0; series < plan.SeriesCount(); ++series) {
        const int zero = plan.ZeroReading(series);
        // A series without a zero reading gives an absent value, which breaks the chain: neither
        // it nor the next series adds a difference. With no two consecutive zeros, the result is
        // 0.
        const std::optional<double> current =
            zero >= 0 ? readingErrors[zero] : std::optional<double>();
        if (const std::optional<double> apart = Apart(current, previous))
            largest = std::max(largest, *apart);
        previous = current;
    }
    return largest;
}

// Needs uReference to be set, which holds because it is called only with a register reference.
// Absent terms are left out of the root sum of squares: 0.003 and 0.004 alone give u = 0.005 and U
// = 0.01, and an error of −0.02 then gives an error span of 0.03.
void Combine(PointBudget* p) {
    double squares =
        *p->uReference * *p->uReference + p->uResolution * p->uResolution + p->uZero * p->uZero;
    for (const std::optional<double>& u : {p->uRepeatability, p->uHysteresis})
        if (u)
            squares += *u * *u;
    p->combined = std::sqrt(squares);
    p->expanded = kCoverage * *p->combined;
    p->errorSpan = std::fabs(p->error) + *p->expanded;
}

QJsonValue Number(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue();
}

QJsonValue Percent(const UncertaintyBudget& budget, const std::optional<double>& value) {
    return value ? QJsonValue(budget.Percent(*value)) : QJsonValue();
}

QJsonObject PointJson(const UncertaintyBudget& budget, const PointBudget& p) {
    QJsonArray errors;
    for (const std::optional<double>& e : p.errors)
        errors << Number(e);
    QJsonObject json{{QStringLiteral("point"), p.point},
                     {QStringLiteral("nominal"), p.nominal},
                     {QStringLiteral("reference"), p.reference},
                     {QStringLiteral("series_errors"), errors}};
    // Each value is written twice, once in the unit and once as _percent of the span, and is null
    // when absent.
    const std::pair<const char*, std::optional<double>> values[] = {
        {"error", p.error},
        {"repeatability", p.repeatability},
        {"hysteresis", p.hysteresis},
        {"u_reference", p.uReference},
        {"u_resolution", p.uResolution},
        {"u_zero", p.uZero},
        {"u_repeatability", p.uRepeatability},
        {"u_hysteresis", p.uHysteresis},
        {"u_combined", p.combined},
        {"expanded", p.expanded},
        {"error_span", p.errorSpan},
    };
    for (const auto& [name, value] : values) {
        const QString key = QString::fromLatin1(name);
        json.insert(key, Number(value));
        json.insert(key + QStringLiteral("_percent"), Percent(budget, value));
    }
    return json;
}

} // namespace

UncertaintyBudget EvaluateBudget(const SequencePlan& plan, const QList<SeriesReading>& readings,
                                 const BudgetInputs& inputs) {
    UncertaintyBudget budget;
    budget.sequence = plan.kind;
    budget.span = inputs.span;
    // Two decimals give a resolution of 0.01.
    budget.resolution = std::pow(10.0, -inputs.decimals);
    budget.evaluated = inputs.reference.has_value();

    const int seriesCount = plan.SeriesCount();
    const int pointCount = int(plan.points.size());
    ErrorTable e(seriesCount, QList<std::optional<double>>(pointCount));
    QList<std::optional<double>> readingErrors(plan.readings.size());
    QList<QList<double>> references(pointCount);
    QList<std::optional<double>> deviations(pointCount);
    // Bounded by the shorter list; readings beyond it on either side are ignored.
    for (int i = 0; i < plan.readings.size() && i < readings.size(); ++i) {
        const SequenceReading& r = plan.readings[i];
        const SeriesReading& taken = readings[i];
        if (taken.samples.isEmpty())
            continue;
        readingErrors[i] = Mean(taken.samples) - taken.reference;
        // A second reading on the same series and point replaces the first one's error, but its
        // reference and deviation are still added below.
        e[r.series][r.point] = readingErrors[i];
        references[r.point] << taken.reference;
        // The point keeps the largest s/√n among its readings, for kinds without a repeatability.
        deviations[r.point] = Larger(deviations[r.point], DeviationOfMean(taken.samples));
    }
    budget.zeroDeviation = ZeroDeviation(plan, readingErrors);

    for (int j = 0; j < pointCount; ++j) {
        // Points with no taken reading are left out of the budget.
        if (references[j].isEmpty())
            continue;
        PointBudget p;
        p.point = j;
        p.nominal = plan.points[j];
        p.reference = Mean(references[j]);
        QList<double> taken;
        for (int series = 0; series < seriesCount; ++series) {
            p.errors << e[series][j];
            if (e[series][j])
                taken << *e[series][j];
        }
        p.error = Mean(taken);
        p.repeatability = Repeatability(plan, e, j);
        p.hysteresis = Hysteresis(plan, e, j);
        p.uResolution = Rectangular(budget.resolution);
        p.uZero = Rectangular(budget.zeroDeviation);
        p.uRepeatability = p.repeatability ? Rectangular(*p.repeatability) : deviations[j];
        if (p.hysteresis)
            p.uHysteresis = Rectangular(*p.hysteresis);
        // Without a register reference, uReference, combined, expanded and errorSpan stay absent
        // and are written as null.
        if (inputs.reference) {
            p.uReference = inputs.reference->Standard(p.reference, inputs.unit);
            Combine(&p);
        }
        budget.points << p;
    }
    return budget;
}

QJsonObject UncertaintyBudget::ToJson() const {
    QJsonArray rows;
    for (const PointBudget& p : points)
        rows << PointJson(*this, p);
    return {{QStringLiteral("sequence"), SequenceName(sequence)},
            {QStringLiteral("span"), span},
            {QStringLiteral("resolution"), resolution},
            {QStringLiteral("resolution_percent"), Percent(resolution)},
            {QStringLiteral("zero_deviation"), zeroDeviation},
            {QStringLiteral("zero_deviation_percent"), Percent(zeroDeviation)},
            {QStringLiteral("coverage_factor"), kCoverage},
            {QStringLiteral("evaluated"), evaluated},
            {QStringLiteral("points"), rows}};
}

// Take 0.0123: log10 ≈ −1.91, so the exponent is −3; 12.3 rounds up to 13, shown as 0.013. Zero,
// negative, NaN or infinite input is shown as 0.
QString ShownExpanded(double expanded) {
    if (!(expanded > 0.0) || !std::isfinite(expanded))
        return QStringLiteral("0");
    int exponent = int(std::floor(std::log10(expanded))) - 1;
    // A value that is already two digits, such as 0.0035, is not raised by the binary fraction
    // it is held in.
    double digits = std::ceil(expanded / std::pow(10.0, exponent) * (1.0 - 1e-12));
    // Rounding up can reach three digits: 0.0995 gives 100 at exponent −3, which becomes 10 at −2,
    // shown as 0.10.
    if (digits >= 100.0) {
        digits /= 10.0;
        ++exponent;
    }
    return QString::number(digits * std::pow(10.0, exponent), 'f', std::max(0, -exponent));
}
