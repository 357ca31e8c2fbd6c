/*
 * Builds synthetic vesk-cli verification reports and calibration records as JSON for certificate
 * tests, and writes them to files. Report picks a layout from run.version. Version 1 gives nine
 * plain readings. Later versions give three DKD-B series of nine readings plus a decision rule, a
 * reference, conditions and an uncertainty budget. Every figure comes from one list of per-point
 * errors (AsFoundErrors by default) through Nominal, the fixed series offsets and the uncertainty
 * helpers, so budget, verdicts and readings agree. Record fills a CalibrationRecord with fixed
 * values and can link an as-found report; Write saves any of these objects.
 */
#include "CertificateFixtures.h"

#include "CalibrationRecord.h"
#include "DecisionRule.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace CertificateFixture {

namespace {

// Nine points spread evenly from 0 to kSpan, indexed j = 0..8.
const int kPoints = 9;
// e(M1), e(M2), e(M3) less Δp: b' = 0.001 and h = 0.005 at every point.
const double kSeriesOffsets[] = {-0.002, 0.003, -0.001};
// Zero deviation enters the budget as a rectangular contribution of this full width.
const double kZeroDeviation = 0.002;

// j = 4 gives kSpan / 2 and j = 8 gives kSpan.
double Nominal(int j) {
    return kSpan * j / (kPoints - 1);
}

// Standard uncertainty of a rectangular distribution from its full width: 0.005 gives 0.005 /
// 3.464 ≈ 0.00144.
double Rectangular(double width) {
    return width / (2.0 * std::sqrt(3.0));
}

// The register's "0.01% rdg + 0.005 kPa", k = 2.
double StandardOfReference(double p) {
    // Half of the stated expanded value; at 1000 this is (0.1 + 0.005) / 2 = 0.0525.
    return (0.0001 * p + 0.005) / 2.0;
}

// Root sum of squares of five standard uncertainties: the reference, resolution, zero deviation,
// repeatability (width 0.001) and hysteresis (width 0.005). These are the same values BudgetPoint
// writes into its u_ fields.
double Combined(int j) {
    const double parts[] = {StandardOfReference(Nominal(j)), Rectangular(kResolution),
                            Rectangular(kZeroDeviation), Rectangular(0.001), Rectangular(0.005)};
    double squares = 0.0;
    for (double u : parts)
        squares += u * u;
    return std::sqrt(squares);
}

// An absent value becomes JSON null, so the key stays present without a number.
QJsonValue Maybe(bool present, double value) {
    return present ? QJsonValue(value) : QJsonValue();
}

// Starts from Simple, which is what remains if ParseDecisionRule does not set the rule from
// run.rule.
DecisionRule RuleOf(const Run& run) {
    DecisionRule rule = DecisionRule::Simple;
    ParseDecisionRule(run.rule, &rule);
    return rule;
}

// Only a registered reference, current or expired, carries an uncertainty; FreeText and None leave
// the budget unevaluated.
bool Evaluated(const Run& run) {
    return run.reference == Reference::Registered || run.reference == Reference::Expired;
}

// An unevaluated run decides with zero uncertainty, so the verdict rests on the error against
// kTolerance alone.
Conformity Verdict(const Run& run, int j, double error) {
    return Decide(RuleOf(run), error, kTolerance, Evaluated(run) ? Expanded(j) : 0.0);
}

QString Word(Conformity c) {
    return ConformityWord(c, QLocale::English);
}

// One budget row. Its series errors are the point's error plus each series offset, and the fields
// that need the reference's uncertainty are null when the run is not evaluated.
QJsonObject BudgetPoint(const Run& run, int j, double error) {
    const bool evaluated = Evaluated(run);
    QJsonArray series;
    for (double offset : kSeriesOffsets)
        series << error + offset;
    QJsonObject point{
        {"point", j},
        {"nominal", Nominal(j)},
        {"reference", Nominal(j) + 0.0004},
        {"series_errors", series},
        {"error", error},
        {"repeatability", 0.001},
        {"hysteresis", 0.005},
        {"u_reference", Maybe(evaluated, StandardOfReference(Nominal(j)))},
        {"u_resolution", Rectangular(kResolution)},
        {"u_zero", Rectangular(kZeroDeviation)},
        {"u_repeatability", Rectangular(0.001)},
        {"u_hysteresis", Rectangular(0.005)},
        {"u_combined", Maybe(evaluated, Combined(j))},
        {"expanded", Maybe(evaluated, Expanded(j))},
        {"error_span", Maybe(evaluated, std::fabs(error) + Expanded(j))},
        {"verdict", Word(Verdict(run, j, error))},
    };
    // keys() is a copy taken before the loop, so the inserted "_percent" keys are not visited
    // again. Each selected value gets 100 × value / kSpan, and a null value stays null.
    for (const QString& key : point.keys())
        if (key.startsWith(QLatin1String("u_")) || key == QLatin1String("error") ||
            key == QLatin1String("expanded") || key == QLatin1String("error_span"))
            point.insert(key + QStringLiteral("_percent"),
                         point.value(key).isDouble()
                             ? QJsonValue(100.0 * point.value(key).toDouble() / kSpan)
                             : QJsonValue());
    return point;
}

// errors must hold at least kPoints values; the budget always has nine rows.
QJsonObject Budget(const Run& run, const QList<double>& errors) {
    QJsonArray points;
    for (int j = 0; j < kPoints; ++j)
        points << BudgetPoint(run, j, errors[j]);
    return {{"sequence", "dkd-b"},
            {"span", kSpan},
            {"resolution", kResolution},
            {"resolution_percent", 100.0 * kResolution / kSpan},
            {"zero_deviation", kZeroDeviation},
            {"zero_deviation_percent", 100.0 * kZeroDeviation / kSpan},
            {"coverage_factor", 2},
            {"evaluated", Evaluated(run)},
            {"points", points}};
}

// FreeText gives only a name; the two registered cases differ in due date and in the expired and
// allow_expired flags.
QJsonObject ReferenceJson(Reference reference) {
    if (reference == Reference::FreeText)
        return {{"registered", false}, {"name", "Манометр МО-1226"}};
    const bool expired = reference == Reference::Expired;
    return {{"registered", true},
            {"name", "DPI-620"},
            {"serial", "620-117"},
            {"certificate", "C-2024/117"},
            {"calibrated", "2023-05-02"},
            {"due", expired ? "2024-04-30" : "2025-05-01"},
            {"uncertainty", "0.01% rdg + 0.005 kPa"},
            {"share_of_reading", 0.0001},
            {"constant", 0.005},
            {"constant_unit", 1},
            {"k", 2},
            {"file", "/home/lab/.config/vesk/references/DPI-620.ini"},
            {"expired", expired},
            {"allow_expired", expired}};
}

// One reading of a series at point j, as every report keeps it.
QJsonObject Reading(int index, double nominal, double error, const QString& direction) {
    // Every reading's reference sits 0.0004 above the nominal, the same offset the budget's
    // "reference" uses.
    const double reference = nominal + 0.0004;
    // A single sample, so mean equals its value and std_dev is null; pass uses the same |error| ≤
    // kTolerance test as VersionOne's failure count.
    QJsonObject reading{{"index", index},
                        {"nominal", nominal},
                        {"reference", reference},
                        {"reference_typed", false},
                        {"samples", QJsonArray{QJsonObject{{"time", "2024-05-01T09:10:00.000Z"},
                                                           {"value", reference + error}}}},
                        {"complete", true},
                        {"retries", 0},
                        {"mean", reference + error},
                        {"std_dev", QJsonValue()},
                        {"error", error},
                        {"error_percent", 100.0 * error / kSpan},
                        {"pass", std::fabs(error) <= kTolerance}};
    // VersionOne passes an empty direction, so its readings carry no direction key.
    if (!direction.isEmpty())
        reading.insert("direction", direction);
    return reading;
}

// Three series of nine give 27 readings, numbered 1 to 27. Series 2 runs down, so its first step
// is j = 8 with index 10; each reading also records its series and point.
QJsonArray SeriesReadings(const QList<double>& errors) {
    QJsonArray readings;
    for (int series = 0; series < 3; ++series)
        for (int step = 0; step < kPoints; ++step) {
            const bool down = series == 1;
            const int j = down ? kPoints - 1 - step : step;
            QJsonObject reading =
                Reading(int(readings.size()) + 1, Nominal(j), errors[j] + kSeriesOffsets[series],
                        down ? QStringLiteral("down") : QStringLiteral("up"));
            reading.insert("series", series + 1);
            reading.insert("point", j);
            readings << reading;
        }
    return readings;
}

// A fixed device identity whose range spans 0 to kSpan in both the kPa fields and the device-unit
// fields.
QJsonObject Device(const QString& serial) {
    return {{"type", "43"},       {"address", 241},      {"serial", serial},
            {"version", "1.05"},  {"range_low_kpa", 0},  {"range_high_kpa", kSpan},
            {"range_low", 0},     {"range_high", kSpan}, {"unit", 1},
            {"unit_name", "кПа"}, {"averaging", 1},      {"decimals", 3},
            {"unit_lang", 1},     {"buzzer", 4}};
}

QString Utc(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// The summary always marks the run complete and sets planned and measured to the number of points
// passed in: 9 for version 1, 27 for series reports. The finish time is 40 minutes after the
// start.
QJsonObject Common(const Run& run, const QJsonArray& points, const QString& verdict, int failed) {
    QJsonObject report{
        {"format_version", run.version},
        {"program", "vesk-cli"},
        {"program_version", "1.6"},
        {"started_utc", Utc(run.started)},
        {"finished_utc", Utc(run.started.addSecs(40 * 60))},
        {"device", Device(run.serial)},
        {"unit", "кПа"},
        {"span", kSpan},
        {"points", points},
        {"summary", QJsonObject{{"verdict", verdict},
                                {"complete", true},
                                {"points_planned", points.size()},
                                {"points_measured", points.size()},
                                {"points_failed", failed}}},
    };
    // Operator and session keys appear only when set.
    if (!run.operatorName.isEmpty())
        report.insert("operator", run.operatorName);
    if (!run.session.isEmpty())
        report.insert("session_id", run.session);
    return report;
}

// sequence, decision and preload_hold_s are added only for a named sequence; VersionOne passes
// empty strings and gets none of them.
QJsonObject Options(const QString& sequence, const QString& rule) {
    QJsonObject options{{"points", ""},
                        {"tolerance", "0.05%"},
                        {"tolerance_in_unit", kTolerance},
                        {"hysteresis_tolerance", QJsonValue()},
                        {"hysteresis_tolerance_in_unit", QJsonValue()},
                        {"samples", 10},
                        {"settle_s", 5},
                        {"up_down", false},
                        {"script", QJsonValue()}};
    if (!sequence.isEmpty()) {
        options.insert("sequence", sequence);
        options.insert("decision", rule);
        options.insert("preload_hold_s", 30);
    }
    return options;
}

QJsonObject VersionOne(const Run& run, const QList<double>& errors) {
    QJsonArray points;
    int failed = 0;
    for (int j = 0; j < kPoints; ++j) {
        points << Reading(j + 1, Nominal(j), errors[j], QString());
        // Counts failures the same way Reading decides pass, so points_failed agrees with the
        // readings.
        failed += std::fabs(errors[j]) > kTolerance ? 1 : 0;
    }
    QJsonObject report = Common(run, points, failed ? "fail" : "pass", failed);
    report.insert("options", Options(QString(), QString()));
    // Version 1 names the reference as a plain string rather than the object later versions use.
    if (run.reference != Reference::None)
        report.insert("reference_instrument", "Манометр МО-1226");
    return report;
}

} // namespace

QList<double> AsFoundErrors() {
    return {0.12, 0.18, 0.25, 0.31, 0.38, 0.44, 0.47, 0.52, 0.61};
}

QList<double> AsLeftErrors() {
    return {0.004, -0.006, 0.011, 0.008, -0.012, 0.015, 0.009, -0.007, 0.013};
}

// Expanded uncertainty with k = 2, matching the coverage_factor the budget states.
double Expanded(int j) {
    return 2.0 * Combined(j);
}

QJsonObject Report(const Run& run) {
    // An empty run.errors selects the as-found set.
    const QList<double> errors = run.errors.isEmpty() ? AsFoundErrors() : run.errors;
    if (run.version == 1)
        return VersionOne(run, errors);
    QList<Conformity> verdicts;
    for (int j = 0; j < kPoints; ++j)
        verdicts << Verdict(run, j, errors[j]);
    // The summary verdict is the worst of the nine point verdicts, while points_failed counts only
    // Fail verdicts.
    const Conformity worst = Worst(verdicts);
    QJsonObject report =
        Common(run, SeriesReadings(errors), Word(worst), int(verdicts.count(Conformity::Fail)));
    const DecisionRule rule = RuleOf(run);
    report.insert("options", Options("dkd-b", run.rule));
    report.insert("sequence", QJsonObject{{"name", "dkd-b"},
                                          {"standard", "DKD-R 6-1"},
                                          {"preloads", 2},
                                          {"preload_hold_s", 30},
                                          {"series", 3}});
    report.insert("decision_rule",
                  QJsonObject{{"name", run.rule},
                              {"statement_ru", DecisionRuleStatement(rule, QLocale::Russian)},
                              {"statement_en", DecisionRuleStatement(rule, QLocale::English)}});
    if (run.reference != Reference::None)
        report.insert("reference", ReferenceJson(run.reference));
    // Without conditions, the same three keys are written as null.
    report.insert("conditions", run.conditions ? QJsonObject{{"temperature_c", 21.5},
                                                             {"humidity_percent", 45},
                                                             {"ambient_kpa", 99.8}}
                                               : QJsonObject{{"temperature_c", QJsonValue()},
                                                             {"humidity_percent", QJsonValue()},
                                                             {"ambient_kpa", QJsonValue()}});
    report.insert("customer", "ООО «Пример»");
    report.insert("budget", Budget(run, errors));
    if (!run.kind.isEmpty())
        report.insert("kind", run.kind);
    return report;
}

QJsonObject Record(const QString& serial, const QDateTime& time, const QString& session,
                   const QString& asFoundPath, const QString& asFoundSha) {
    // A fixed calibration; asLeft[0] starts with the same O and S values set on the record.
    CalibrationRecord r;
    r.programTitle = QStringLiteral("АРМ Vesk");
    r.programVersion = QStringLiteral("1.6");
    r.time = time;
    r.serial = serial;
    r.firmwareVersion = QStringLiteral("1.05");
    r.rangeHighKpa = float(kSpan);
    r.unitName = QStringLiteral("кПа");
    r.E1 = QStringLiteral("100");
    r.E2 = QStringLiteral("900");
    r.M1 = QStringLiteral("100.18");
    r.M2 = QStringLiteral("900.56");
    r.S = 0.99953f;
    r.O = -0.1315f;
    r.asFound[0] = {0.f, 1.f, 0.f, 0.f, 0.f, 0.f};
    r.asLeft[0] = {-0.1315f, 0.99953f, 0.f, 0.f, 0.f, 0.f};
    r.outcome = RecordOutcome::Written;
    r.sessionId = session;
    QJsonObject json = CalibrationRecordToJson(r);
    // The as-found link is added only when a path is given, with the hash exactly as passed in.
    if (!asFoundPath.isEmpty())
        json.insert("as_found_report", QJsonObject{{"path", asFoundPath}, {"sha256", asFoundSha}});
    return json;
}

// Returns the full path on success, or an empty string if the file cannot be opened or not every
// byte is written.
QString Write(const QString& folder, const QString& name, const QJsonObject& json) {
    QFile file(folder + QLatin1Char('/') + name);
    const QByteArray bytes = QJsonDocument(json).toJson();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

} // namespace CertificateFixture
