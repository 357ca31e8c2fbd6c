// The certificate's tables of results and of the uncertainty budget.
#include "CertificateRun.h"
#include "ProtocolHtml.h"
#include "Uncertainty.h"

#include <algorithm>
#include <cmath>

using namespace ProtocolHtml;

namespace {

// Printed where U is missing; kNone is the dash for any other missing value.
const QString kNotEvaluated = QStringLiteral("не оценивалась");
const QString kNone = QStringLiteral("—");

// Missing, null and non-numeric entries all give nullopt, so each prints as a dash.
std::optional<double> Value(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

// Values in the unit are printed with the run's unit decimals.
QString InUnit(const CertificateRun& r, const std::optional<double>& value) {
    return value ? Number(*value, r.digits.unit) : kNone;
}

// Uses three significant digits: for 0.0012345, Significant computes 3 − 1 − floor(log10) = 5
// decimals, giving 0.00123.
QString UncertaintyPart(const std::optional<double>& value) {
    return value ? Significant(*value, 3) : kNone;
}

// Matches the English word of each of the four verdicts; an unknown name gives nullopt.
std::optional<Conformity> ParseConformity(const QString& name) {
    for (Conformity c : {Conformity::Pass, Conformity::ConditionalPass, Conformity::ConditionalFail,
                         Conformity::Fail})
        if (name == ConformityWord(c, QLocale::English))
            return c;
    return std::nullopt;
}

// The verdict's Russian word; a verdict of non-conformity is shaded.
Cell VerdictCell(const QString& name, bool* failed) {
    // ConditionalFail and every conformity ordered after it count as failing and shade the cell.
    // An unknown name prints a dash and is not shaded.
    const std::optional<Conformity> c = ParseConformity(name);
    *failed = c && *c >= Conformity::ConditionalFail;
    return {c ? ConformityWord(*c, QLocale::Russian) : kNone, *failed};
}

QString WithUnit(const QString& head, const CertificateRun& r) {
    // Appends the unit to a column head, for example "Точка, kPa"; an empty unit leaves the head
    // as it is.
    return r.unit.isEmpty() ? head : QStringLiteral("%1, %2").arg(head, r.unit);
}

double Percent(const CertificateRun& r, const QJsonObject& point) {
    // A stored error_percent is preferred. Otherwise the percentage is 100·error/span: an error of
    // 0.02 over a span of 10 gives 0.2. A zero span or a missing error gives NaN.
    if (const std::optional<double> percent = Value(point, "error_percent"))
        return *percent;
    return r.span != 0.0 ? 100.0 * Value(point, "error").value_or(NAN) / r.span : NAN;
}

Row BudgetRow(const CertificateRun& r, int index, const QJsonObject& point) {
    Row row;
    const std::optional<double> expanded = Value(point, "expanded");
    // The nominal value is dereferenced unchecked because ReadCertificateRun required a numeric
    // nominal and error at every budget point. expanded is dereferenced only when r.evaluated,
    // which guarantees it at every point.
    row.cells << Cell{QString::number(index + 1)} << Cell{Number(*Value(point, "nominal"))}
              << Cell{InUnit(r, Value(point, "reference"))}
              << Cell{InUnit(r, Value(point, "error"))}
              << Cell{Number(Percent(r, point), r.digits.percent)}
              << Cell{r.evaluated ? ShownExpanded(*expanded) : kNotEvaluated}
              << Cell{r.evaluated ? InUnit(r, Value(point, "error_span")) : kNone};
    row.cells << VerdictCell(point.value(QLatin1String("verdict")).toString(), &row.failed);
    return row;
}

// Maps "up" to the forward stroke and "down" to the reverse one; any other value leaves the cell
// empty.
QString Direction(const QJsonObject& point) {
    const QString direction = point.value(QLatin1String("direction")).toString();
    if (direction == QLatin1String("up"))
        return QStringLiteral("прям.");
    return direction == QLatin1String("down") ? QStringLiteral("обр.") : QString();
}

// A reading of a report without a budget, judged by the simple rule as the run judged it.
Row ReadingRow(const CertificateRun& r, const QJsonObject& point, bool directions) {
    // This is the same test Finished in CertificateRun.cpp applies, so the rows shown agree with
    // the readings the decimals were chosen from. The nominal value was checked as a number when
    // the run was read.
    const bool complete = point.value(QLatin1String("complete")).toBool(false) &&
                          point.value(QLatin1String("error")).isDouble();
    Row row;
    // A reading fails only when it is complete and "pass" is false or absent. An incomplete
    // reading is never shaded and is printed as not measured.
    row.failed = complete && !point.value(QLatin1String("pass")).toBool(false);
    row.cells << Cell{QString::number(point.value(QLatin1String("index")).toInt())};
    if (directions)
        row.cells << Cell{Direction(point)};
    row.cells << Cell{Number(*Value(point, "nominal"))}
              << Cell{InUnit(r, Value(point, "reference"))}
              << Cell{complete ? InUnit(r, Value(point, "error")) : kNone}
              << Cell{complete ? Number(Percent(r, point), r.digits.percent) : kNone}
              << Cell{kNotEvaluated} << Cell{kNone};
    const QString verdict = !complete    ? QStringLiteral("не измерена")
                            : row.failed ? ConformityWord(Conformity::Fail, QLocale::Russian)
                                         : ConformityWord(Conformity::Pass, QLocale::Russian);
    row.cells << Cell{verdict, row.failed};
    return row;
}

bool HasDirections(const CertificateRun& r) {
    return std::any_of(r.points.begin(), r.points.end(), [](const QJsonValue& p) {
        return p.toObject().contains(QLatin1String("direction"));
    });
}

// The direction column appears only for a report without a budget where some reading has a
// direction. The weights follow the head: 4 for the number column, 6 for the optional direction
// column, then one weight per remaining column. Rows come from the budget points when there are
// any, otherwise from the readings.
QString PointsTable(const CertificateRun& r) {
    const bool directions = !r.HasBudget() && HasDirections(r);
    QStringList head{QStringLiteral("№")};
    QList<int> weights{4};
    if (directions) {
        head << QStringLiteral("Ход");
        weights << 6;
    }
    head << WithUnit(QStringLiteral("Точка"), r) << WithUnit(QStringLiteral("Эталон"), r)
         << WithUnit(QStringLiteral("Δp"), r) << QStringLiteral("Δp, % диапазона")
         << WithUnit(QStringLiteral("U"), r) << WithUnit(QStringLiteral("|Δp| + U"), r)
         << QStringLiteral("Заключение");
    weights << 10 << 12 << 11 << 12 << 12 << 13 << 16;
    QList<Row> rows;
    if (r.HasBudget())
        for (int i = 0; i < r.budgetPoints.size(); ++i)
            rows << BudgetRow(r, i, r.budgetPoints[i].toObject());
    else
        for (const QJsonValue& point : r.points)
            rows << ReadingRow(r, point.toObject(), directions);
    return Table(head, rows, weights);
}

QString ToleranceText(const CertificateRun& r) {
    // With a tolerance of 0.05 and a span of 10 this prints ±0.05 followed by the unit and "(0.5 %
    // диапазона)". The percentage is left out when the span is zero.
    QString text = QStringLiteral("±%1 %2").arg(Number(r.tolerance, r.digits.unit), r.unit);
    if (r.span != 0.0)
        text += QStringLiteral(" (%1 % диапазона)")
                    .arg(Number(100.0 * r.tolerance / r.span, r.digits.percent));
    return text;
}

QString RunVerdict(const CertificateRun& r) {
    // Takes summary.verdict from the report. A known verdict is translated into Russian; any other
    // text is printed as stored.
    const QString name = r.json.value(QLatin1String("summary"))
                             .toObject()
                             .value(QLatin1String("verdict"))
                             .toString();
    const std::optional<Conformity> c = ParseConformity(name);
    return c ? ConformityWord(*c, QLocale::Russian) : name;
}

QString SeriesHead(int series) {
    // Series are counted from zero, so series 0 prints as e(M1).
    return QStringLiteral("e(M%1)").arg(series + 1);
}

QString ErrorsTable(const CertificateRun& r) {
    // The column count is taken from the longest series_errors array. A point with fewer entries,
    // or with a non-number, gets a dash, because QJsonArray returns an Undefined value past its
    // end.
    int series = 0;
    for (const QJsonValue& point : r.budgetPoints)
        series = std::max(
            series, int(point.toObject().value(QLatin1String("series_errors")).toArray().size()));
    QStringList head{QStringLiteral("№"), QStringLiteral("Точка"), QStringLiteral("Эталон")};
    for (int i = 0; i < series; ++i)
        head << SeriesHead(i);
    head << QStringLiteral("Δp") << QStringLiteral("b′") << QStringLiteral("h");
    QList<Row> rows;
    for (int i = 0; i < r.budgetPoints.size(); ++i) {
        const QJsonObject point = r.budgetPoints[i].toObject();
        Row row{{{QString::number(i + 1)},
                 {Number(*Value(point, "nominal"))},
                 {InUnit(r, Value(point, "reference"))}}};
        const QJsonArray errors = point.value(QLatin1String("series_errors")).toArray();
        for (int s = 0; s < series; ++s)
            row.cells << Cell{errors[s].isDouble() ? Number(errors[s].toDouble(), r.digits.unit)
                                                   : kNone};
        row.cells << Cell{InUnit(r, Value(point, "error"))}
                  << Cell{InUnit(r, Value(point, "repeatability"))}
                  << Cell{InUnit(r, Value(point, "hysteresis"))};
        rows << row;
    }
    return Table(head, rows);
}

// Each component is printed with three significant digits. U is shown whenever the point has it,
// but the |Δp| + U column is filled only when the whole run is evaluated.
QString UncertaintyTable(const CertificateRun& r) {
    const QStringList head{QStringLiteral("№"),     QStringLiteral("Точка"),
                           QStringLiteral("u(эт)"), QStringLiteral("u(r)"),
                           QStringLiteral("u(f0)"), QStringLiteral("u(b′)"),
                           QStringLiteral("u(h)"),  QStringLiteral("u"),
                           QStringLiteral("U"),     QStringLiteral("|Δp| + U")};
    QList<Row> rows;
    for (int i = 0; i < r.budgetPoints.size(); ++i) {
        const QJsonObject point = r.budgetPoints[i].toObject();
        const std::optional<double> expanded = Value(point, "expanded");
        rows << Row{{{QString::number(i + 1)},
                     {Number(*Value(point, "nominal"))},
                     {UncertaintyPart(Value(point, "u_reference"))},
                     {UncertaintyPart(Value(point, "u_resolution"))},
                     {UncertaintyPart(Value(point, "u_zero"))},
                     {UncertaintyPart(Value(point, "u_repeatability"))},
                     {UncertaintyPart(Value(point, "u_hysteresis"))},
                     {UncertaintyPart(Value(point, "u_combined"))},
                     {expanded ? ShownExpanded(*expanded) : kNotEvaluated},
                     {r.evaluated ? InUnit(r, Value(point, "error_span")) : kNone}}};
    }
    return Table(head, rows);
}

QString BudgetFacts(const CertificateRun& r) {
    // Trimming keeps an empty unit from leaving a trailing space.
    const auto unit = [&r](const QString& text) {
        return QStringLiteral("%1 %2").arg(text, r.unit).trimmed();
    };
    return FieldList({
        {QStringLiteral("Отчёт"), r.fileName},
        {QStringLiteral("Значения"),
         r.unit.isEmpty() ? QString() : QStringLiteral("в %1").arg(r.unit)},
        {QStringLiteral("Разрешение прибора r"),
         unit(Number(Value(r.budget, "resolution").value_or(NAN)))},
        {QStringLiteral("Отклонение нуля f0"), unit(InUnit(r, Value(r.budget, "zero_deviation")))},
        {QStringLiteral("Коэффициент охвата k"),
         Number(Value(r.budget, "coverage_factor").value_or(NAN))},
        {QStringLiteral("Неопределённость"), r.evaluated ? QString() : kNotEvaluated},
    });
}

} // namespace

QString ResultsHtml(const CertificateRun& r) {
    return PointsTable(r) + FieldList({
                                {QStringLiteral("Допуск T"), ToleranceText(r)},
                                {QStringLiteral("Результат"), RunVerdict(r)},
                            });
}

// Returns an empty string when there is no budget. The subheading names the run's role, for
// example "Результаты до подстройки"; a lone verification run is headed "Результаты калибровки".
QString BudgetHtml(const CertificateRun& r) {
    if (!r.HasBudget())
        return QString();
    const QString role = RoleWords(r.role);
    return Subheading(role.isEmpty() ? QStringLiteral("Результаты калибровки")
                                     : QStringLiteral("Результаты %1").arg(role)) +
           BudgetFacts(r) + Subheading(QStringLiteral("Погрешности по сериям")) + ErrorsTable(r) +
           Subheading(QStringLiteral("Стандартные неопределённости, расширенная неопределённость "
                                     "U при k = 2")) +
           UncertaintyTable(r);
}
