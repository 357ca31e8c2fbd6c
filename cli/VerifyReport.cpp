/*
 * Turns a finished VerifyRun into the JSON report and the plain-text result table, and writes the
 * report to disk. ReportJson assembles the header, the options, one object per measured point and
 * a summary. ResultTable builds the matching rows and a closing verdict line. SaveReport writes
 * through QSaveFile. When no path is given, it first reserves a new timestamped file under the
 * records root and removes that reservation if the write fails. Both outputs use one verdict rule:
 * incomplete when run.incomplete has text, otherwise fail if any complete point failed.
 */
#include "VerifyReport.h"

#include "Output.h"
#include "RecordPaths.h"

#include <QJsonArray>
#include <QSaveFile>

#include <algorithm>

namespace {

// Written as format_version at the top of every report.
const int kReportFormat = 1;

QString UtcText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// Given has no name. PointJson leaves the field out for such points, and TableRow prints the empty
// text.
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

// An absent value becomes JSON null. A present one is narrowed to float like the device's own
// numbers.
QJsonValue Optional(const std::optional<double>& value) {
    return value ? FloatToJson(float(*value)) : QJsonValue(QJsonValue::Null);
}

// index is 0-based in results and written 1-based.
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
    // A point with no samples carries only its planned and reference fields, with no mean, error
    // or pass.
    if (r.samples.isEmpty())
        return json;
    // The device's numbers are singles; so are what is computed from them.
    json.insert(QStringLiteral("mean"), FloatToJson(r.mean));
    json.insert(QStringLiteral("std_dev"),
                r.deviation ? FloatToJson(*r.deviation) : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("error"), FloatToJson(float(r.error)));
    json.insert(QStringLiteral("error_percent"), FloatToJson(float(r.errorPercent)));
    // A point cut short never reports pass, even if its partial mean was within tolerance.
    json.insert(QStringLiteral("pass"), r.complete && r.pass);
    // Hysteresis is written only in up/down runs, as null when Hysteresis yields no value for that
    // point.
    if (run.upDown)
        json.insert(QStringLiteral("hysteresis"), Optional(Hysteresis(run.results, index)));
    return json;
}

QString Verdict(const VerifyRun& run) {
    if (!run.Complete())
        return QStringLiteral("incomplete");
    return run.Failed() == 0 ? QStringLiteral("pass") : QStringLiteral("fail");
}

// points_failed uses Failed, so points that are incomplete are not counted as failed.
QJsonObject SummaryJson(const VerifyRun& run) {
    QJsonObject json{
        {QStringLiteral("verdict"), Verdict(run)},
        {QStringLiteral("complete"), run.Complete()},
        {QStringLiteral("points_planned"), int(run.plan.size())},
        {QStringLiteral("points_measured"), int(run.results.size())},
        {QStringLiteral("points_failed"), run.Failed()},
    };
    if (!run.Complete())
        json.insert(QStringLiteral("incomplete_reason"), run.incomplete);
    return json;
}

// The options are echoed as the user gave them (pointsText, toleranceText) next to the tolerance
// converted to the unit.
QJsonObject OptionsJson(const VerifyRun& run) {
    return {
        {QStringLiteral("points"), run.pointsText},
        {QStringLiteral("tolerance"), run.toleranceText},
        {QStringLiteral("tolerance_in_unit"), FloatToJson(float(run.ToleranceInUnit()))},
        {QStringLiteral("samples"), run.samples},
        {QStringLiteral("settle_s"), run.settleSeconds},
        {QStringLiteral("up_down"), run.upDown},
        {QStringLiteral("script"),
         run.script.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(run.script)},
    };
}

QStringList TableRow(const VerifyRun& run, int index) {
    const PointResult& r = run.results[index];
    // The device's decimal count is clamped to 0 through 6. A device reporting 9 prints with 6
    // decimals, and one reporting -1 prints with 0.
    const int decimals = std::clamp(run.device.decimals, 0, 6);
    auto number = [decimals](double v) { return QString::number(v, 'f', decimals); };
    QStringList row{QString::number(r.plan.nominal, 'g', 7)};
    if (run.upDown)
        row << DirectionName(r.plan.direction);
    row << number(r.reference);
    // Four dashes fill the mean, std dev, error and error % columns, so the verdict column stays
    // aligned with the header.
    if (r.samples.isEmpty())
        row << QStringLiteral("-") << QStringLiteral("-") << QStringLiteral("-")
            << QStringLiteral("-");
    else
        row << number(r.mean) << (r.deviation ? number(*r.deviation) : QStringLiteral("-"))
            << number(r.error) << QString::number(r.errorPercent, 'f', 3);
    // Failures are capitalised so they stand out among "pass" rows.
    row << (!r.complete ? QStringLiteral("incomplete")
                        : (r.pass ? QStringLiteral("pass") : QStringLiteral("FAIL")));
    if (run.upDown) {
        const std::optional<double> h = Hysteresis(run.results, index);
        row << (h ? number(*h) : QString());
    }
    return row;
}

// For example, a tolerance of 0.25 kPa prints as "±0.25 kPa". The incomplete case is checked
// first, so a cut-short run never claims pass or FAIL.
QString ClosingLine(const VerifyRun& run) {
    const QString tolerance =
        QStringLiteral("±%1 %2").arg(run.ToleranceInUnit(), 0, 'g', 7).arg(run.device.UnitName());
    if (!run.Complete())
        return QStringLiteral("incomplete after %1 of %2 point(s): %3\n")
            .arg(run.results.size())
            .arg(run.plan.size())
            .arg(run.incomplete);
    if (run.Failed() == 0)
        return QStringLiteral("pass: every point within %1\n").arg(tolerance);
    return QStringLiteral("FAIL: %1 of %2 point(s) outside %3\n")
        .arg(run.Failed())
        .arg(run.results.size())
        .arg(tolerance);
}

// <root>/verifications/<serial>/<UTC time>Z.json, created empty to hold the name.
bool ReserveReportPath(const VerifyRun& run, QString* path, Failure* failure) {
    const QString folder =
        RecordsRoot() + QStringLiteral("/verifications/") + FileNamePart(run.device.SerialText());
    // OpenNewFile creates the file under a new name built from the start time. The empty file then
    // holds the name until SaveReport replaces it or removes it.
    QFile reserved;
    RecordError error;
    if (!MakeFolder(folder, &error) ||
        !OpenNewFile(reserved, folder, UtcStamp(run.started), QStringLiteral(".json"), &error))
        return Fail(failure, ExitCode::FileError, error.text());
    *path = reserved.fileName();
    return true;
}

} // namespace

// Counts only complete points that failed. For example, 5 results with 2 not passing, one of them
// incomplete, gives 1.
int VerifyRun::Failed() const {
    return int(std::count_if(results.begin(), results.end(),
                             [](const PointResult& r) { return r.complete && !r.pass; }));
}

QJsonObject ReportJson(const VerifyRun& run) {
    QJsonArray points;
    for (int i = 0; i < run.results.size(); ++i)
        points.append(PointJson(run, i));
    return {
        {QStringLiteral("format_version"), kReportFormat},
        {QStringLiteral("program"), QStringLiteral("vesk-cli")},
        {QStringLiteral("program_version"), QStringLiteral(VESK_VERSION)},
        {QStringLiteral("started_utc"), UtcText(run.started)},
        {QStringLiteral("finished_utc"), UtcText(run.finished)},
        {QStringLiteral("device"), run.device.ToJson()},
        {QStringLiteral("coef"), CoefTableToJson(run.table)},
        {QStringLiteral("unit"), run.device.UnitName()},
        {QStringLiteral("span"), FloatToJson(float(run.Span()))},
        {QStringLiteral("options"), OptionsJson(run)},
        {QStringLiteral("points"), points},
        {QStringLiteral("summary"), SummaryJson(run)},
    };
}

// The header columns must stay in the same order as TableRow's cells. The dir and hysteresis
// columns appear only in up/down runs.
QString ResultTable(const VerifyRun& run) {
    const QString unit = run.device.UnitName();
    QStringList head{QStringLiteral("point")};
    if (run.upDown)
        head << QStringLiteral("dir");
    head << QStringLiteral("reference") << QStringLiteral("mean") << QStringLiteral("std dev")
         << QStringLiteral("error") << QStringLiteral("error %") << QStringLiteral("verdict");
    if (run.upDown)
        head << QStringLiteral("hysteresis");
    QList<QStringList> rows{head};
    for (int i = 0; i < run.results.size(); ++i)
        rows << TableRow(run, i);
    return QStringLiteral("values in %1, span %2, error % of the span\n")
               .arg(unit)
               .arg(run.Span(), 0, 'g', 7) +
           TextTable(rows) + ClosingLine(run);
}

bool SaveReport(const VerifyRun& run, const QString& path, QString* written, Failure* failure) {
    QString target = path;
    // A reservation is made only when no path was given. An explicit path is written as given.
    if (target.isEmpty() && !ReserveReportPath(run, &target, failure))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any previous target intact.
    QSaveFile file(target);
    // Unbuffered, so that a disk that fills up midway is not taken for success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !WriteAll(file, JsonText(ReportJson(run))) || !file.commit()) {
        const Failure failed{ExitCode::FileError,
                             QStringLiteral("%1: %2").arg(target, file.errorString())};
        // Only a file this call reserved is removed. A path given by the user is never deleted.
        if (path.isEmpty())
            QFile::remove(target);
        return Fail(failure, failed.code, failed.text);
    }
    *written = target;
    return true;
}
