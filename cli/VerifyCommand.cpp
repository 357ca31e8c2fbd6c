// verify: the device's errors at reference points against a tolerance, as found or as left,
// with a table on stdout and a JSON report that is written however the run ends.
#include "Commands.h"
#include "Connection.h"
#include "Interrupt.h"
#include "Output.h"
#include "VerifyReferences.h"
#include "VerifyReport.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace {

// Samples go one a second, as the calibration's do, and never while one is outstanding.
constexpr int kSamplePeriodMs = 1000;

const Failure kInterrupted{ExitCode::Interrupted, QStringLiteral("interrupted")};

bool TakeSamples(DeviceRequests& device, int count, PointResult* point, Failure* cause) {
    QElapsedTimer clock;
    for (int i = 0; i < count; ++i) {
        const int wait = i == 0 ? 0 : int(std::max<qint64>(0, kSamplePeriodMs - clock.elapsed()));
        if (!Interrupt::Pause(wait))
            return Fail(cause, kInterrupted.code, kInterrupted.text);
        clock.restart();
        float value = 0.0f;
        if (!device.ReadSample(&value, cause))
            return false;
        point->samples.append({QDateTime::currentDateTimeUtc(), value});
    }
    point->complete = true;
    return true;
}

// The points in the device's unit, each within the range widened as the window allows.
bool PlanRun(const CliOptions& o, VerifyReferences& references, VerifyRun* run, Failure* failure) {
    QList<double> points;
    QString bad;
    ParsePoints(o.points, run->device.UnitFactor(), &points, &bad);
    run->plan = PlanPoints(points, o.upDown);
    references.SetRange(run->device.RangeLow(), run->device.RangeHigh(), run->device.UnitName());
    QList<double> nominals;
    for (const PlannedPoint& p : run->plan) {
        const QString refused = references.OutOfRange(p.nominal);
        if (!refused.isEmpty())
            return Fail(failure, ExitCode::Usage, QStringLiteral("point ") + refused);
        nominals << p.nominal;
    }
    return references.CheckScript(nominals, failure);
}

// Every point in turn; false with the cause when the run ends early.
bool MeasurePoints(const CliOptions& o, DeviceRequests& device, VerifyReferences& references,
                   VerifyRun* run, Failure* cause) {
    const int m = int(run->plan.size());
    for (int k = 0; k < m; ++k) {
        PointResult point;
        point.plan = run->plan[k];
        if (!references.Next(k + 1, m, point.plan.nominal, &point.reference, &point.typed, cause))
            return false;
        run->results.append(point);
        PointResult& taken = run->results.last();
        const bool settled = Interrupt::Pause(int(std::lround(o.settleSeconds * 1000.0)));
        const bool sampled = settled && TakeSamples(device, o.samples, &taken, cause);
        if (!taken.samples.isEmpty())
            Evaluate(&taken, run->Span(), run->ToleranceInUnit());
        if (!settled)
            return Fail(cause, kInterrupted.code, kInterrupted.text);
        if (!sampled)
            return false;
        if (Interrupt::Requested() && k + 1 < m)
            return Fail(cause, kInterrupted.code, kInterrupted.text);
    }
    return true;
}

} // namespace

Failure RunVerify(const CliOptions& o) {
    VerifyRun run;
    Failure failure;
    QList<double> points;
    QString bad;
    if (!ParseTolerance(o.tolerance, &run.tolerance))
        return {ExitCode::Usage, QStringLiteral("not a tolerance: \"%1\"").arg(o.tolerance)};
    if (!ParsePoints(o.points, 1.0f, &points, &bad))
        return {ExitCode::Usage, QStringLiteral("not a point: \"%1\"").arg(bad)};
    VerifyReferences references;
    if (!o.script.isEmpty() && !references.LoadScript(o.script, &failure))
        return failure;

    Connection connection(o);
    run.started = QDateTime::currentDateTimeUtc();
    if (!connection.Open(Connection::Needs::Settings, &run.device, &failure) ||
        !connection.Device().ReadTable(&run.table, &failure))
        return failure;
    run.pointsText = o.points;
    run.toleranceText = o.tolerance;
    run.samples = o.samples;
    run.settleSeconds = o.settleSeconds;
    run.upDown = o.upDown;
    run.script = o.script;
    if (!PlanRun(o, references, &run, &failure))
        return failure;

    Failure cause;
    if (!MeasurePoints(o, connection.Device(), references, &run, &cause))
        run.incomplete = cause.text;
    run.finished = QDateTime::currentDateTimeUtc();
    PrintOut(ResultTable(run));
    QString written;
    if (!SaveReport(run, o.out, &written, &failure))
        return failure;
    PrintErr(QStringLiteral("vesk-cli: report written to %1\n").arg(written));
    if (!run.Complete())
        return cause;
    if (run.Failed() > 0)
        return {ExitCode::VerificationFailed, QString()};
    return {};
}
