/*
 * Turns a verification run into its report JSON and a text result table, and writes the report
 * file. ReportJson assembles the document from per-point objects, the options, a summary and the
 * optional operator and instrument fields, and ReportBytes serializes it; CreateReport and
 * SaveReport write those bytes, so each save hands over the whole report built afresh from the
 * run's current state. ResultTable renders the same results as aligned rows whose digits are
 * chosen once from the complete points, then a closing verdict line. A point that is not complete
 * keeps its samples but shows no mean, error or verdict.
 */
#include "VerifyReport.h"

#include "RecordPaths.h"
#include "TextLayout.h"

#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

// Written as format_version at the top of every object ReportJson builds.
const int kReportFormat = 1;

// Converted to UTC before formatting, so the stamp does not depend on the machine's time zone;
// milliseconds are kept.
QString UtcText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Given has no name and yields an empty string: PointJson then leaves the key out, while TableRow
// in an up-down run adds it as an empty cell.
QString DirectionName(Direction direction) {
    switch (direction) {
    case Direction::Up:
        return QStringLiteral("up");
    case Direction::Down:
        return QStringLiteral("down");
    case Direction::Given:
        break;
    }
    return QString();
}

// A missing value becomes JSON null, so the key is present either way and a reader sees null
// rather than a missing field.
QJsonValue Optional(const std::optional<double>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A zero span gives 0 instead of a division by zero; with span 100 and a value of 0.25 the result
// is 0.25 %.
double PercentOfSpan(const VerifyRun& run, double value) {
    return run.Span() != 0.0 ? 100.0 * value / run.Span() : 0.0;
}

// The largest hysteresis by its size, or nothing.
std::optional<double> LargestHysteresis(const VerifyRun& run) {
    // Compares by magnitude but keeps the sign: with hystereses 0.2 and -0.3 the result is -0.3.
    // Points without a hysteresis are skipped.
    std::optional<double> largest;
    for (const PointResult& r : run.results)
        if (r.hysteresis && (!largest || std::fabs(*r.hysteresis) > std::fabs(*largest)))
            largest = r.hysteresis;
    return largest;
}

// The index is written 1-based, so results[0] appears as point 1.
QJsonObject PointJson(const VerifyRun& run, int index) {
    const PointResult& r = run.results[index];
    QJsonArray samples;
    for (const Sample& s : r.samples)
        samples.append(QJsonObject{{QStringLiteral("time"), UtcText(s.time)},
                                   {QStringLiteral("value"), FloatToJson(s.value)}});
    QJsonObject json{
        {QStringLiteral("index"), index + 1},       {QStringLiteral("nominal"), r.plan.nominal},
        {QStringLiteral("reference"), r.reference}, {QStringLiteral("reference_typed"), r.typed},
        {QStringLiteral("samples"), samples},       {QStringLiteral("complete"), r.complete},
    };
    if (r.plan.direction != Direction::Given)
        json.insert(QStringLiteral("direction"), DirectionName(r.plan.direction));
    if (!r.referenceReadingsKpa.isEmpty()) {
        QJsonArray readings;
        for (double kPa : r.referenceReadingsKpa)
            readings.append(kPa);
        json.insert(QStringLiteral("reference_readings_kpa"), readings);
    }
    if (r.referenceSpreadKpa) {
        json.insert(QStringLiteral("reference_spread_kpa"), *r.referenceSpreadKpa);
        json.insert(QStringLiteral("reference_repeats"), r.referenceRepeats);
    }
    // A point with no samples stops here, without a retries key.
    if (r.samples.isEmpty())
        return json;
    json.insert(QStringLiteral("retries"), r.retries);
    // A point cut short keeps its samples; a mean of some of them would read as a result.
    if (!r.complete)
        return json;
    // Samples are singles; what is computed from them is kept in double, unrounded.
    json.insert(QStringLiteral("mean"), r.mean);
    json.insert(QStringLiteral("std_dev"), Optional(r.deviation));
    json.insert(QStringLiteral("error"), r.error);
    json.insert(QStringLiteral("error_percent"), r.errorPercent);
    // One pass flag joins the point's tolerance check with its hysteresis check; either failing
    // writes false.
    json.insert(QStringLiteral("pass"), r.pass && r.hysteresisPass);
    // Hysteresis keys exist only in up-down runs, and there as null when the point has no
    // hysteresis.
    if (!run.upDown)
        return json;
    json.insert(QStringLiteral("hysteresis"), Optional(r.hysteresis));
    json.insert(QStringLiteral("hysteresis_percent"),
                r.hysteresis ? QJsonValue(PercentOfSpan(run, *r.hysteresis))
                             : QJsonValue(QJsonValue::Null));
    return json;
}

// Until every planned point is complete the verdict is incomplete, whatever the points so far say.
QString Verdict(const VerifyRun& run) {
    if (!run.Complete())
        return QStringLiteral("incomplete");
    return run.Failed() == 0 ? QStringLiteral("pass") : QStringLiteral("fail");
}

// points_planned counts the plan; points_measured and points_failed count complete results only.
QJsonObject SummaryJson(const VerifyRun& run) {
    QJsonObject json{
        {QStringLiteral("verdict"), Verdict(run)},
        {QStringLiteral("complete"), run.Complete()},
        {QStringLiteral("points_planned"), int(run.plan.size())},
        {QStringLiteral("points_measured"), run.Measured()},
        {QStringLiteral("points_failed"), run.Failed()},
    };
    // The reason goes in twice: as English text and as the structured cause from
    // RunReason::ToJson.
    if (!run.Complete()) {
        json.insert(QStringLiteral("incomplete_reason"), run.incomplete.English());
        json.insert(QStringLiteral("incomplete_cause"), run.incomplete.ToJson());
    }
    if (run.upDown) {
        const std::optional<double> largest = LargestHysteresis(run);
        json.insert(QStringLiteral("hysteresis_max"), Optional(largest));
        json.insert(QStringLiteral("hysteresis_max_percent"),
                    largest ? QJsonValue(PercentOfSpan(run, *largest))
                            : QJsonValue(QJsonValue::Null));
    }
    return json;
}

// Fractions of the span are written as percents (0.001 becomes 0.1) and milliseconds as seconds
// (2500 becomes 2.5).
QJsonObject StabilityJson(const StabilityCriteria& c) {
    return {
        {QStringLiteral("stability_percent_of_span"), 100.0 * c.stabilityOfSpan},
        {QStringLiteral("stability_band_kpa"), c.BandKpa()},
        {QStringLiteral("stable_for_s"), double(c.stableForMs) / 1000.0},
        {QStringLiteral("max_slope_kpa_per_s"), c.SlopeLimitKpaPerS()},
        {QStringLiteral("set_point_band_percent_of_span"), 100.0 * c.setPointBandOfSpan},
        {QStringLiteral("max_wait_s"), double(c.maxWaitMs) / 1000.0},
    };
}

// The options echo the texts as typed next to the tolerance resolved into the device's unit. The
// hysteresis tolerance text is null whenever no hysteresis tolerance is set, even if a text
// exists.
QJsonObject OptionsJson(const VerifyRun& run) {
    QJsonObject json{
        {QStringLiteral("points"), run.pointsText},
        {QStringLiteral("tolerance"), run.toleranceText},
        {QStringLiteral("tolerance_in_unit"), run.ToleranceInUnit()},
        {QStringLiteral("hysteresis_tolerance"), run.hysteresisTolerance
                                                     ? QJsonValue(run.hysteresisToleranceText)
                                                     : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("hysteresis_tolerance_in_unit"), Optional(run.HysteresisToleranceInUnit())},
        {QStringLiteral("samples"), run.samples},
        {QStringLiteral("settle_s"), run.settleSeconds},
        {QStringLiteral("up_down"), run.upDown},
        {QStringLiteral("script"),
         run.script.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(run.script)},
    };
    // The stability block is added only when the run holds criteria.
    if (run.stability)
        json.insert(QStringLiteral("stability"), StabilityJson(*run.stability));
    return json;
}

// Cells follow ResultTable's heading order. An incomplete point puts four dashes in place of mean,
// std dev, error and error %, and the hysteresis pair is appended only when the point has one, so
// such a row is shorter than the heading.
QStringList TableRow(const VerifyRun& run, const ResultDigits& digits, int index) {
    const PointResult& r = run.results[index];
    auto number = [&digits](double v) { return FixedText(v, digits.unit); };
    // The nominal is written with up to 7 significant digits rather than the result digits.
    QStringList row{QString::number(r.plan.nominal, 'g', 7)};
    if (run.upDown)
        row << DirectionName(r.plan.direction);
    row << number(r.reference);
    if (!r.complete)
        row << QStringLiteral("-") << QStringLiteral("-") << QStringLiteral("-")
            << QStringLiteral("-");
    else
        row << number(r.mean) << (r.deviation ? number(*r.deviation) : QStringLiteral("-"))
            << number(r.error) << FixedText(r.errorPercent, digits.percent);
    row << (!r.complete
                ? QStringLiteral("incomplete")
                : (r.pass && r.hysteresisPass ? QStringLiteral("pass") : QStringLiteral("FAIL")));
    if (run.upDown && r.hysteresis)
        row << number(*r.hysteresis)
            << FixedText(PercentOfSpan(run, *r.hysteresis), digits.percent);
    return row;
}

// An incomplete run reports how many points were measured out of the plan and why it stopped;
// otherwise the line gives the verdict, the tolerance and the largest error and hysteresis.
QString ClosingLine(const VerifyRun& run, const ResultDigits& digits) {
    if (!run.Complete())
        return QStringLiteral("incomplete after %1 of %2 point(s): %3\n")
            .arg(run.Measured())
            .arg(run.plan.size())
            .arg(run.incomplete.English());
    const QString unit = run.device.UnitName();
    const QString tolerance =
        QStringLiteral("±%1 %2 (%3 %)")
            .arg(FixedText(run.ToleranceInUnit(), digits.unit), unit,
                 FixedText(PercentOfSpan(run, run.ToleranceInUnit()), digits.percent));
    QString largest;
    if (const PointResult* r = run.LargestError())
        largest = QStringLiteral("; largest error %1 %2 (%3 %)")
                      .arg(FixedText(r->error, digits.unit), unit,
                           FixedText(r->errorPercent, digits.percent));
    const std::optional<double> hysteresis = LargestHysteresis(run);
    if (hysteresis)
        largest += QStringLiteral("; largest hysteresis %1 %2 (%3 %)")
                       .arg(FixedText(*hysteresis, digits.unit), unit,
                            FixedText(PercentOfSpan(run, *hysteresis), digits.percent));
    // The FAIL line divides by results.size(), not by the plan's size; both match once the run is
    // complete.
    if (run.Failed() == 0)
        return QStringLiteral("pass: every point within %1%2\n").arg(tolerance, largest);
    return QStringLiteral("FAIL: %1 of %2 point(s) outside %3%4\n")
        .arg(run.Failed())
        .arg(run.results.size())
        .arg(tolerance, largest);
}

// Shared by CreateReport and SaveReport, so both write the same bytes for the same run.
QByteArray ReportBytes(const VerifyRun& run) {
    return JsonText(ReportJson(run));
}

// Always returns false so it can close a `||` chain: when the write fails, the error's text is
// copied out and the whole expression is still false.
bool FileFailure(const RecordError& error, QString* text) {
    *text = error.text();
    return false;
}

// Who and what took the run, recorded only when known.
void InsertOptional(QJsonObject* json, const VerifyRun& run) {
    // Empty strings are left out entirely rather than written as empty.
    const auto text = [json](const char* key, const QString& value) {
        if (!value.isEmpty())
            json->insert(QLatin1String(key), value);
    };
    text("operator", run.operatorName);
    text("reference_instrument", run.referenceName);
    text("session_id", run.sessionId);
    // The instrument block is written only when a port is recorded, and then with all four of its
    // fields.
    if (run.instrumentPort.isEmpty())
        return;
    json->insert(QStringLiteral("instrument"),
                 QJsonObject{{QStringLiteral("profile"), run.instrumentProfile},
                             {QStringLiteral("profile_file"), run.instrumentProfileFile},
                             {QStringLiteral("port"), run.instrumentPort},
                             {QStringLiteral("identity"), run.instrumentIdentity}});
}

} // namespace

// Only complete points can fail, on either the tolerance or the hysteresis check; an unfinished
// point counts in neither Failed nor Measured.
int VerifyRun::Failed() const {
    return int(std::count_if(results.begin(), results.end(), [](const PointResult& r) {
        return r.complete && (!r.pass || !r.hysteresisPass);
    }));
}

int VerifyRun::Measured() const {
    return int(std::count_if(results.begin(), results.end(),
                             [](const PointResult& r) { return r.complete; }));
}

// Null when no point is complete; the largest is chosen by magnitude and keeps its sign.
const PointResult* VerifyRun::LargestError() const {
    const PointResult* largest = nullptr;
    for (const PointResult& r : results)
        if (r.complete && (!largest || std::fabs(r.error) > std::fabs(largest->error)))
            largest = &r;
    return largest;
}

// A tolerance given relative to the span is resolved against Span() here.
std::optional<double> VerifyRun::HysteresisToleranceInUnit() const {
    if (!hysteresisTolerance)
        return std::nullopt;
    return hysteresisTolerance->InUnit(Span());
}

// Only complete points' errors and hystereses feed the choice of digits, which then serves every
// row and the closing line.
ResultDigits VerifyRun::Digits() const {
    QList<double> errors, hystereses;
    for (const PointResult& r : results) {
        if (!r.complete)
            continue;
        errors << r.error;
        if (r.hysteresis)
            hystereses << *r.hysteresis;
    }
    return DigitsOfResults(device.decimals, Span(), ToleranceInUnit(), errors,
                           HysteresisToleranceInUnit(), hystereses);
}

// Every result is written, complete or not, in the plan's order.
QJsonObject ReportJson(const VerifyRun& run) {
    QJsonArray points;
    for (int i = 0; i < run.results.size(); ++i)
        points.append(PointJson(run, i));
    QJsonObject json{
        {QStringLiteral("format_version"), kReportFormat},
        {QStringLiteral("program"), run.program},
        {QStringLiteral("program_version"), QStringLiteral(VESK_VERSION)},
        {QStringLiteral("started_utc"), UtcText(run.started)},
        {QStringLiteral("finished_utc"), UtcText(run.finished)},
        {QStringLiteral("device"), run.device.ToJson()},
        {QStringLiteral("coef"), CoefTableToJson(run.table)},
        {QStringLiteral("unit"), run.device.UnitName()},
        {QStringLiteral("span"), run.Span()},
        {QStringLiteral("options"), OptionsJson(run)},
        {QStringLiteral("points"), points},
        {QStringLiteral("summary"), SummaryJson(run)},
    };
    InsertOptional(&json, run);
    // The table's write time appears only when it was set.
    if (run.tableWritten.isValid())
        json.insert(QStringLiteral("table_written_utc"), UtcText(run.tableWritten));
    return json;
}

QString ResultTable(const VerifyRun& run) {
    const QString unit = run.device.UnitName();
    QStringList head{QStringLiteral("point")};
    if (run.upDown)
        head << QStringLiteral("dir");
    head << QStringLiteral("reference") << QStringLiteral("mean") << QStringLiteral("std dev")
         << QStringLiteral("error") << QStringLiteral("error %") << QStringLiteral("verdict");
    if (run.upDown)
        head << QStringLiteral("hysteresis") << QStringLiteral("hyst. %");
    QList<QStringList> rows{head};
    // The digits are worked out once for the whole table rather than row by row.
    const ResultDigits digits = run.Digits();
    for (int i = 0; i < run.results.size(); ++i)
        rows << TableRow(run, digits, i);
    return QStringLiteral("values in %1, span %2, error % of the span\n")
               .arg(unit)
               .arg(run.Span(), 0, 'g', 7) +
           TextTable(rows) + ClosingLine(run, digits);
}

// An empty path makes a new file under the records folder's verifications tree, named after the
// serial and the start time; otherwise an existing file is refused unless overwrite is set.
bool CreateReport(const VerifyRun& run, const QString& path, bool overwrite, QString* created,
                  QString* failure) {
    RecordError error;
    if (path.isEmpty()) {
        *created =
            CreateNewFile(RecordsRoot() + QStringLiteral("/verifications/") +
                              FileNamePart(run.device.SerialText()),
                          UtcStamp(run.started), QStringLiteral(".json"), ReportBytes(run), &error);
        // CreateNewFile gives an empty name when it fails, so an empty name leads to FileFailure.
        return !created->isEmpty() || FileFailure(error, failure);
    }
    if (QFileInfo::exists(path) && !overwrite) {
        *failure = QStringLiteral("%1 exists; --overwrite replaces it").arg(path);
        return false;
    }
    *created = path;
    return SaveReport(run, path, failure);
}

// Each call writes the whole report again from the run, not only what changed.
bool SaveReport(const VerifyRun& run, const QString& path, QString* failure) {
    RecordError error;
    return SaveWhole(path, ReportBytes(run), &error) || FileFailure(error, failure);
}
