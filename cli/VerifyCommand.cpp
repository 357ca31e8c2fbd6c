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
// A missed reply while sampling is asked again this many times a point before the run ends.
constexpr int kRetriesPerPoint = 3;

bool IsMissedReply(const Failure& failure) {
    return failure.code == ExitCode::NoReply || failure.code == ExitCode::UnexpectedDevice;
}

bool TakeSamples(DeviceRequests& device, int count, PointResult* point, Failure* cause) {
    QElapsedTimer clock;
    while (point->samples.size() < count) {
        const int wait = point->samples.isEmpty() && point->retries == 0
                             ? 0
                             : int(std::max<qint64>(0, kSamplePeriodMs - clock.elapsed()));
        if (!Interrupt::Pause(wait))
            return Fail(cause, Interrupt::Code(), QStringLiteral("interrupted"));
        clock.restart();
        float value = 0.0f;
        if (device.ReadSample(&value, cause)) {
            point->samples.append({QDateTime::currentDateTimeUtc(), value});
            continue;
        }
        if (!IsMissedReply(*cause) || point->retries == kRetriesPerPoint)
            return false;
        ++point->retries;
        PrintErr(QStringLiteral("vesk-cli: %1; asked again (%2 of %3 at this point)\n")
                     .arg(cause->text)
                     .arg(point->retries)
                     .arg(kRetriesPerPoint));
    }
    point->complete = true;
    return true;
}

// The points in the device's unit, each within the range widened as the window allows.
bool PlanRun(const QList<TypedPoint>& points, VerifyReferences& references, VerifyRun* run,
             Failure* failure) {
    run->plan = PlanPoints(PointsInUnit(points, run->device.UnitFactor()), run->upDown);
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

// The report after each point; a failure is told once and the run goes on. Error() is the last
// save's failure.
class ReportKeeper {
public:
    explicit ReportKeeper(const QString& path) : path_(path) {}
    bool Save(const VerifyRun& run) {
        error_ = {};
        if (SaveReport(run, path_, &error_))
            return true;
        if (!told_)
            PrintErr(QStringLiteral("vesk-cli: %1\n").arg(error_.text));
        told_ = true;
        return false;
    }
    const Failure& Error() const { return error_; }

private:
    QString path_;
    Failure error_;
    bool told_ = false;
};

// Every point in turn, the report rewritten after each; false with the cause when the run ends
// early.
bool MeasurePoints(const CliOptions& o, DeviceRequests& device, VerifyReferences& references,
                   ReportKeeper& report, VerifyRun* run, Failure* cause) {
    const int m = int(run->plan.size());
    const std::optional<double> hysteresisTolerance = run->HysteresisToleranceInUnit();
    for (int k = 0; k < m; ++k) {
        PointResult point;
        point.plan = run->plan[k];
        if (!references.Next(k + 1, m, point.plan.nominal, &point.reference, &point.typed, cause))
            return false;
        run->results.append(point);
        PointResult& taken = run->results.last();
        const bool settled = Interrupt::Pause(int(std::lround(o.settleSeconds * 1000.0)));
        const bool sampled = settled && TakeSamples(device, o.samples, &taken, cause);
        if (!taken.samples.isEmpty()) {
            Evaluate(&taken, run->Span(), run->ToleranceInUnit(), run->Decimals());
            EvaluateHysteresis(&run->results, k, hysteresisTolerance, run->Decimals());
        }
        run->finished = QDateTime::currentDateTimeUtc();
        report.Save(*run);
        if (!settled)
            return Fail(cause, Interrupt::Code(), QStringLiteral("interrupted"));
        if (!sampled)
            return false;
        if (Interrupt::Requested() && k + 1 < m)
            return Fail(cause, Interrupt::Code(), QStringLiteral("interrupted"));
    }
    return true;
}

bool ReadOptions(const CliOptions& o, QList<TypedPoint>* points, VerifyRun* run, Failure* failure) {
    QString bad;
    if (!ParseTolerance(o.tolerance, &run->tolerance))
        return Fail(failure, ExitCode::Usage,
                    QStringLiteral("not a tolerance: \"%1\"").arg(o.tolerance));
    if (!o.hysteresisTolerance.isEmpty()) {
        Tolerance hysteresis;
        if (!o.upDown || !ParseTolerance(o.hysteresisTolerance, &hysteresis))
            return Fail(failure, ExitCode::Usage,
                        QStringLiteral("--hysteresis-tolerance takes a tolerance and --up-down"));
        run->hysteresisTolerance = hysteresis;
    }
    if (!ParsePoints(o.points, points, &bad))
        return Fail(failure, ExitCode::Usage, QStringLiteral("not a point: \"%1\"").arg(bad));
    run->pointsText = o.points;
    run->toleranceText = o.tolerance;
    run->hysteresisToleranceText = o.hysteresisTolerance;
    run->samples = o.samples;
    run->settleSeconds = o.settleSeconds;
    run->upDown = o.upDown;
    run->script = o.script;
    return true;
}

} // namespace

Failure RunVerify(const CliOptions& o) {
    VerifyRun run;
    Failure failure;
    QList<TypedPoint> points;
    VerifyReferences references;
    if (!ReadOptions(o, &points, &run, &failure) ||
        (!o.script.isEmpty() && !references.LoadScript(o.script, &failure)))
        return failure;

    Connection connection(o);
    run.started = QDateTime::currentDateTimeUtc();
    run.finished = run.started;
    QString path;
    if (!connection.Open(Connection::Needs::Settings, &run.device, &failure) ||
        !connection.Device().ReadTable(&run.table, &failure) ||
        !PlanRun(points, references, &run, &failure) ||
        !CreateReport(run, o.out, o.overwrite, &path, &failure))
        return failure;

    ReportKeeper report(path);
    Failure cause;
    if (MeasurePoints(o, connection.Device(), references, report, &run, &cause))
        run.incomplete.clear();
    else
        run.incomplete = cause.text;
    run.finished = QDateTime::currentDateTimeUtc();
    PrintOut(ResultTable(run));
    if (report.Save(run))
        PrintErr(QStringLiteral("vesk-cli: report written to %1\n").arg(path));
    // The verdict decides the code; a report that could not be written has been told.
    if (!run.Complete())
        return cause;
    if (run.Failed() > 0)
        return {ExitCode::VerificationFailed, QString()};
    if (!report.Error().text.isEmpty())
        return report.Error();
    return {};
}
