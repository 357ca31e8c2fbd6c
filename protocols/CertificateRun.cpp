/*
 * Reads one report's JSON into a CertificateRun and gives the texts the certificate prints about
 * that run. ReadCertificateRun copies the report's sections, then checks them in order: the
 * decision rule, the numbers each reading and budget point needs, the tolerance and, when U is
 * known everywhere, every error span. Only after those checks does it choose the decimals. The
 * decimals start from the device's decimals and the results, and are widened under the guarded and
 * non-binary rules. The text functions read the stored JSON when called and fall back to fixed
 * wording where a field is missing.
 */
#include "CertificateRun.h"

#include "Conditions.h"
#include "ProtocolHtml.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

std::optional<double> Value(const QJsonObject& json, const char* key) {
    const QJsonValue value = json.value(QLatin1String(key));
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

bool Refuse(QString* error, const QString& reason) {
    *error = reason;
    return false;
}

bool ReadRule(CertificateRun* r, QString* error) {
    const QJsonValue rule = r->json.value(QLatin1String("decision_rule"));
    // A report with no decision_rule keeps the default Simple rule; a rule that is present but
    // unknown is refused, and its name is quoted.
    if (rule.isUndefined())
        return true;
    const QString name = rule.toObject().value(QLatin1String("name")).toString();
    return ParseDecisionRule(name, &r->rule) ||
           Refuse(
               error,
               QStringLiteral("\"decision_rule\" names no rule this program knows (%1)").arg(name));
}

// Every object of array has a number at each of keys.
bool HaveNumbers(const QJsonArray& array, const char* what, std::initializer_list<const char*> keys,
                 QString* error) {
    // Stops at the first number missing and counts positions from 1: a third point without a
    // nominal gives 'point 3 has no number "nominal"'.
    for (int i = 0; i < array.size(); ++i)
        for (const char* key : keys)
            if (!array[i].toObject().value(QLatin1String(key)).isDouble())
                return Refuse(error, QStringLiteral("%1 %2 has no number \"%3\"")
                                         .arg(QLatin1String(what))
                                         .arg(i + 1)
                                         .arg(QLatin1String(key)));
    return true;
}

bool Evaluated(const CertificateRun& r) {
    // U counts as evaluated only when the budget says so, has points, and every budget point holds
    // a numeric expanded value; a single missing one makes the whole run unevaluated.
    if (!r.budget.value(QLatin1String("evaluated")).toBool(false) || !r.HasBudget())
        return false;
    return std::all_of(r.budgetPoints.begin(), r.budgetPoints.end(), [](const QJsonValue& p) {
        return p.toObject().value(QLatin1String("expanded")).isDouble();
    });
}

// The finished readings of a report without a budget.
QList<QJsonObject> Finished(const QJsonArray& points) {
    // A reading counts only when it is marked complete and its error is a number.
    QList<QJsonObject> finished;
    for (const QJsonValue& value : points) {
        const QJsonObject point = value.toObject();
        if (point.value(QLatin1String("complete")).toBool(false) &&
            point.value(QLatin1String("error")).isDouble())
            finished << point;
    }
    return finished;
}

QList<double> Values(const QList<QJsonObject>& rows, const char* key) {
    // Entries that are not numbers are skipped, so the list can be shorter than rows.
    QList<double> values;
    for (const QJsonObject& row : rows)
        if (const std::optional<double> value = Value(row, key))
            values << *value;
    return values;
}

QList<QJsonObject> Objects(const QJsonArray& array) {
    QList<QJsonObject> objects;
    for (const QJsonValue& value : array)
        objects << value.toObject();
    return objects;
}

// A guarded pass is |Δp| + U ≤ T, so the error span printed beside T must be on T's side it is
// really on; a non-binary "conditional fail" is |Δp| ≤ T + U, so the error against T + U too.
void WidenForRule(const CertificateRun& r, ResultDigits* d) {
    // Nothing changes under the simple rule or without U. The dereferences hold because Evaluated
    // ensured expanded at every point, error_span was checked after it, and error was checked with
    // the budget points. Under the non-binary rule, each point's error is checked against its own
    // T + U; every span is then checked against T. std::max means decimals are only ever added.
    if (r.rule == DecisionRule::Simple || !r.evaluated)
        return;
    QList<double> spans;
    for (const QJsonObject& point : Objects(r.budgetPoints)) {
        spans << *Value(point, "error_span");
        const double beyond = r.tolerance + *Value(point, "expanded");
        if (r.rule == DecisionRule::NonBinary && beyond > 0.0)
            d->unit = std::max(d->unit, VerdictDecimals(d->unit, beyond, {*Value(point, "error")}));
    }
    d->unit = std::max(d->unit, VerdictDecimals(d->unit, r.tolerance, spans));
}

ResultDigits Digits(const CertificateRun& r) {
    // Budget points are used when the report has them, otherwise only the finished readings. The
    // device's decimals default to 3 when absent and are clamped to between 0 and 6.
    const QList<QJsonObject> rows = r.HasBudget() ? Objects(r.budgetPoints) : Finished(r.points);
    const int decimals = int(Value(r.device, "decimals").value_or(3));
    ResultDigits d = DigitsOfResults(
        std::clamp(decimals, 0, 6), r.span, r.tolerance, Values(rows, "error"),
        Value(r.options, "hysteresis_tolerance_in_unit"), Values(rows, "hysteresis"));
    WidenForRule(r, &d);
    return d;
}

QString Joined(QList<double> values, const QString& unit) {
    // The list is copied, so sorting leaves the caller's list alone. Duplicates are dropped after
    // sorting: nominals 10, 0, 10 give "0; 10" followed by the unit.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    QStringList texts;
    for (double v : values)
        texts << ProtocolHtml::Number(v);
    return QStringLiteral("%1 %2").arg(texts.join(QStringLiteral("; ")), unit).trimmed();
}

} // namespace

bool ReadCertificateRun(const CertificateInput& input, CertificateRun* run, QString* error) {
    // Builds a local copy and writes *run only on success, so a refused report leaves the caller's
    // run unchanged. A missing span reads as 0. The tolerance is read first but refused only after
    // the rule and number checks, so their reasons are reported first.
    CertificateRun r;
    r.role = input.role;
    r.fileName = QFileInfo(input.path).fileName();
    r.json = input.json;
    r.device = r.json.value(QLatin1String("device")).toObject();
    r.options = r.json.value(QLatin1String("options")).toObject();
    r.budget = r.json.value(QLatin1String("budget")).toObject();
    r.points = r.json.value(QLatin1String("points")).toArray();
    r.budgetPoints = r.budget.value(QLatin1String("points")).toArray();
    r.unit = r.json.value(QLatin1String("unit")).toString();
    r.span = r.json.value(QLatin1String("span")).toDouble();
    const std::optional<double> tolerance = Value(r.options, "tolerance_in_unit");
    const bool read = ReadRule(&r, error) && HaveNumbers(r.points, "point", {"nominal"}, error) &&
                      HaveNumbers(r.budgetPoints, "budget point", {"nominal", "error"}, error);
    if (!read)
        return false;
    if (!tolerance)
        return Refuse(error, QStringLiteral("\"options\" has no \"tolerance_in_unit\""));
    r.tolerance = *tolerance;
    r.evaluated = Evaluated(r);
    if (r.evaluated && !HaveNumbers(r.budgetPoints, "budget point", {"error_span"}, error))
        return false;
    r.digits = Digits(r);
    *run = r;
    return true;
}

QString RoleWords(SourceRole role) {
    // Verification and any unlisted role give an empty string, which headings treat as a lone run.
    switch (role) {
    case SourceRole::AsFound:
        return QStringLiteral("до подстройки");
    case SourceRole::AsLeft:
        return QStringLiteral("после подстройки");
    case SourceRole::Adjustment:
        return QStringLiteral("подстройка");
    case SourceRole::Verification:
        break;
    }
    return QString();
}

QString SequenceText(const CertificateRun& r) {
    const QJsonObject sequence = r.json.value(QLatin1String("sequence")).toObject();
    const QString name = sequence.value(QLatin1String("name")).toString();
    // With no sequence name, or the name "points", the text is the plain point list, with both
    // strokes when up_down is set. Otherwise the named sequence is described, and missing numeric
    // fields print as 0.
    if (name.isEmpty() || name == QLatin1String("points"))
        return r.options.value(QLatin1String("up_down")).toBool(false)
                   ? QStringLiteral("по заданным точкам, прямой и обратный ход")
                   : QStringLiteral("по заданным точкам");
    const QString standard = sequence.value(QLatin1String("standard")).toString();
    return QStringLiteral("%1%2; предварительных нагружений: %3 (выдержка %4 с); серий: %5")
        .arg(name, standard.isEmpty() ? QString() : QStringLiteral(" по ") + standard)
        .arg(sequence.value(QLatin1String("preloads")).toInt())
        .arg(ProtocolHtml::Number(sequence.value(QLatin1String("preload_hold_s")).toDouble()))
        .arg(sequence.value(QLatin1String("series")).toInt());
}

QString PointsText(const CertificateRun& r) {
    return Joined(Values(Objects(r.HasBudget() ? r.budgetPoints : r.points), "nominal"), r.unit);
}

QString StabilityText(const CertificateRun& r) {
    const QJsonObject s = r.options.value(QLatin1String("stability")).toObject();
    // An empty stability object means the references were typed by the operator, so no criteria
    // were applied.
    if (s.isEmpty())
        return QStringLiteral("не применялись: значения эталона введены оператором");
    const auto number = [&s](const char* key) {
        return ProtocolHtml::Number(s.value(QLatin1String(key)).toDouble());
    };
    return QStringLiteral("показания эталона в пределах %1 % диапазона в течение %2 с, дрейф не "
                          "более %3 кПа/с, не дольше %4 с на точку")
        .arg(number("stability_percent_of_span"), number("stable_for_s"),
             number("max_slope_kpa_per_s"), number("max_wait_s"));
}

QString RuleName(const CertificateRun& r) {
    // NonBinary, and any value not listed, fall through to the non-binary name.
    switch (r.rule) {
    case DecisionRule::Simple:
        return QStringLiteral("простая приёмка (simple)");
    case DecisionRule::Guarded:
        return QStringLiteral("приёмка с защитной полосой w = U (guarded)");
    case DecisionRule::NonBinary:
        break;
    }
    return QStringLiteral("небинарное, с защитной полосой w = U (nonbinary)");
}

QString RuleStatement(const CertificateRun& r) {
    const QString stated = r.json.value(QLatin1String("decision_rule"))
                               .toObject()
                               .value(QLatin1String("statement_ru"))
                               .toString();
    // The Russian statement stored in the report is preferred; the program's own statement is used
    // only when that is empty.
    return stated.isEmpty() ? DecisionRuleStatement(r.rule, QLocale::Russian) : stated;
}

QString ConditionsText(const CertificateRun& r) {
    const QJsonObject json = r.json.value(QLatin1String("conditions")).toObject();
    Conditions c;
    c.temperature = Value(json, "temperature_c");
    c.humidity = Value(json, "humidity_percent");
    c.pressure = Value(json, "ambient_kpa");
    // ambient_kpa is preferred; pressure_kpa is read only when it is missing.
    if (!c.pressure)
        c.pressure = Value(json, "pressure_kpa");
    return c.Text(QLocale::Russian);
}

QString UnevaluatedReason(const CertificateRun& r) {
    // The reasons are tried in this order: no budget, a reference not in the register, then a
    // budget without expanded uncertainty.
    if (r.evaluated)
        return QString();
    if (!r.HasBudget())
        return QStringLiteral("отчёт %1 не содержит бюджета неопределённости").arg(r.fileName);
    const QJsonObject reference = r.json.value(QLatin1String("reference")).toObject();
    if (!reference.value(QLatin1String("registered")).toBool(false))
        return QStringLiteral("эталон не внесён в реестр эталонов, его неопределённость не "
                              "известна");
    return QStringLiteral("отчёт %1 не содержит расширенной неопределённости").arg(r.fileName);
}

QString Significant(double value, int digits) {
    if (!std::isfinite(value))
        return QStringLiteral("—");
    if (value == 0.0)
        return QStringLiteral("0");
    // For 0.0456 with 2 digits this gives 2 − 1 − (−2) = 3 decimals, printed as 0.046. A large
    // value clamps to 0 decimals, so all of its whole digits are kept. The cap of 12 decimals
    // bounds very small values. Non-finite values print a dash and zero prints as 0 before the
    // logarithm is taken.
    const int decimals = digits - 1 - int(std::floor(std::log10(std::fabs(value))));
    return FixedText(value, std::clamp(decimals, 0, 12));
}
