/*
 * Builds verification reports and calibration records in the form the program writes them, with
 * fixed device details and the variable parts taken from the caller.
 */
#include "RecordFixtures.h"

#include "RecordPaths.h"
#include "TextLayout.h"
#include "VerifyReport.h"

// Point p has nominal 1250·p, so three points give 0, 1250 and 2500, as in pointsText. Sample s is
// taken at started+60p+s with value reference+0.001·s. With pass false, only the last point fails:
// with three points, points 0 and 1 pass and point 2 fails.
QByteArray VerificationReportBytes(const ReportSpec& spec) {
    VerifyRun run;
    run.device.type = QStringLiteral("43");
    run.device.address = 241;
    run.device.serial = spec.serial;
    run.device.version = QStringLiteral("1.05");
    run.device.rangeHighKpa = 2500.0f;
    run.device.unit = 1;
    run.device.decimals = 3;
    run.started = spec.finished.addSecs(-60 * spec.points);
    run.finished = spec.finished;
    run.operatorName = spec.operatorName;
    run.pointsText = QStringLiteral("0,1250,2500");
    run.toleranceText = QStringLiteral("0.1%");
    run.samples = spec.samples;
    run.incomplete = RunReason();
    for (int p = 0; p < spec.points; ++p) {
        PointResult r;
        r.plan.nominal = 1250.0 * p;
        r.reference = r.plan.nominal;
        for (int s = 0; s < spec.samples; ++s)
            r.samples.append({run.started.addSecs(60 * p + s), float(r.reference + 0.001 * s)});
        r.complete = true;
        r.mean = r.reference + 0.002;
        r.error = 0.002;
        r.pass = spec.pass || p + 1 < spec.points;
        run.plan.append(r.plan);
        run.results.append(r);
    }
    return JsonText(ReportJson(run));
}

// The serial is zero-padded to 8 digits, so 12345 becomes 00012345. The error is discarded and the
// result of CreateNewFile is returned.
QString WriteVerificationReport(const QString& root, const ReportSpec& spec) {
    RecordError error;
    return CreateNewFile(root + QStringLiteral("/verifications/") +
                             QStringLiteral("%1").arg(spec.serial, 8, 10, QLatin1Char('0')),
                         UtcStamp(spec.finished), QStringLiteral(".json"),
                         VerificationReportBytes(spec), &error);
}

// Builds the record with fixed program and firmware fields and returns what
// CreateCalibrationRecord gives.
QString WriteCalibrationRecord(const QString& root, const QString& serial, const QDateTime& time,
                               RecordOutcome outcome, RecordKind kind) {
    CalibrationRecord record;
    record.programTitle = QStringLiteral("АРМ Vesk");
    record.programVersion = QStringLiteral("1.6");
    record.time = time;
    record.serial = serial;
    record.firmwareVersion = QStringLiteral("1.05");
    record.rangeHighKpa = 2500.0f;
    record.outcome = outcome;
    record.kind = kind;
    RecordError error;
    return CreateCalibrationRecord(record, &error, root);
}
