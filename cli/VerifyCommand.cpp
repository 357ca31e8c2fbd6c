// verify: the errors of one or several transducers at reference points against a tolerance, with
// the references typed at a prompt, read from a script, or given by a reference instrument. The
// engine runs the points; this file only prompts and prints.
#include "BenchOptions.h"
#include "BenchVerification.h"
#include "Commands.h"
#include "Instrument.h"
#include "Interrupt.h"
#include "Output.h"
#include "PortNames.h"
#include "VerifyReferences.h"

#include <QDir>
#include <QRegularExpression>

#include <cmath>

namespace {

// With several transducers --out is a folder (each report <serial>.json in it) or a pattern in
// which {serial} and {port} are replaced; without --out each goes to the records folder.
QString ReportPathOf(const QString& out, int count, const VerificationSession& s) {
    // With one transducer, or with no --out, the text is returned unchanged. For two or more it is
    // expanded per session. For example, with serial 1234 on port ttyUSB0,
    // "out/{serial}-{port}.json" becomes "out/1234-ttyUSB0.json" and "out" becomes
    // "out/1234.json".
    if (out.isEmpty() || count == 1)
        return out;
    // This is called from ReferenceDesk::OnReady, after the ready signal, so the device's serial
    // has been read by then.
    const QString serial = s.Run().device.SerialText();
    if (out.contains(QLatin1String("{serial}")) || out.contains(QLatin1String("{port}")))
        return QString(out)
            .replace(QLatin1String("{serial}"), serial)
            .replace(QLatin1String("{port}"), s.Port());
    return QDir(out).filePath(serial + QStringLiteral(".json"));
}

// Builds one row per session under a header row. A session with no results shows dashes, and it
// shows its serial only when the device settings were read, because it may have ended before that.
QString SummaryTable(const BenchVerification& bench) {
    QList<QStringList> rows{{QStringLiteral("port"), QStringLiteral("serial"),
                             QStringLiteral("largest error"), QStringLiteral("error %"),
                             QStringLiteral("verdict")}};
    for (int i = 0; i < bench.Count(); ++i) {
        const VerificationSession& s = bench.Session(i);
        const VerifyRun& run = s.Run();
        if (run.results.isEmpty()) {
            rows << QStringList{s.Port(), run.device.HasSettings() ? run.device.SerialText() : "-",
                                "-", "-", VerdictOf(run)};
            continue;
        }
        // LargestError can return null, and then both error cells show a dash instead of a number.
        const PointResult* largest = run.LargestError();
        // The run's digits set how many decimals the error in the unit and the error in percent
        // are printed with.
        const ResultDigits digits = run.Digits();
        rows << QStringList{
            s.Port(), run.device.SerialText(),
            largest ? QStringLiteral("%1 %2").arg(FixedText(largest->error, digits.unit),
                                                  run.device.UnitName())
                    : QStringLiteral("-"),
            largest ? FixedText(largest->errorPercent, digits.percent) : QStringLiteral("-"),
            VerdictOf(run)};
    }
    return TextTable(rows);
}

// The references for the bench: the prompt or the script, checked against the first
// transducer's range once every transducer has been read.
class ReferenceDesk {
public:
    // Holds references to the bench and the reference source, so both must outlive the desk. That
    // holds in RunVerify, where all three are locals of one scope.
    ReferenceDesk(BenchVerification& bench, VerifyReferences& references, const QString& out)
        : bench_(bench), references_(references), out_(out) {}

    void Connect() {
        // ready fires once the transducers have been read, and that is when the range and the
        // report paths can first be known.
        QObject::connect(&bench_, &BenchVerification::ready, &bench_, [this] { OnReady(); });
        // Both requests go through Answer. The last argument picks whether the bench gets a
        // reference value (SupplyReference) or only a go-ahead (Proceed).
        QObject::connect(&bench_, &BenchVerification::referenceNeeded, &bench_,
                         [this](int k, int m, double nominal) {
                             // Answered from the event loop, not from inside the engine.
                             QTimer::singleShot(0, &bench_, [=] { Answer(k, m, nominal, true); });
                         });
        // A pressure request still takes one reference from the prompt or the script, so the
        // operator is told to set the pressure. The value is not passed on.
        QObject::connect(&bench_, &BenchVerification::pressureNeeded, &bench_,
                         [this](int k, int m, double nominal) {
                             QTimer::singleShot(0, &bench_, [=] { Answer(k, m, nominal, false); });
                         });
    }
    // Why the front-end ended the run, when it did.
    const Failure& Cause() const { return cause_; }

private:
    // The range comes from the first session that has not ended and is applied to every
    // transducer. If all sessions have ended, no range and no report paths are set.
    void OnReady() {
        const int first = FirstLive();
        if (first < 0)
            return;
        const VerifyRun& run = bench_.Session(first).Run();
        references_.SetRange(run.device.RangeLow(), run.device.RangeHigh(), run.device.UnitName());
        QList<double> nominals;
        for (const PlannedPoint& p : bench_.Plan())
            nominals << p.nominal;
        // CheckScript returns true when no script is in use. On a bad script, cause_ keeps the
        // text, the whole bench ends as BadPlan, and Conclude later reports that cause.
        if (!references_.CheckScript(nominals, &cause_))
            return bench_.Abort(cause_.text, SessionEnd::BadPlan);
        // Report paths are set only once the script check has passed, using the total count so
        // that several transducers get distinct paths.
        for (int i = 0; i < bench_.Count(); ++i)
            bench_.Session(i).SetReportPath(ReportPathOf(out_, bench_.Count(), bench_.Session(i)));
    }

    // k and m are the point number and the point count. typed says whether the engine asked for a
    // reference or only for the pressure to be set.
    void Answer(int k, int m, double nominal, bool typed) {
        // The bench may have stopped between the signal and this deferred call. It then gets no
        // answer and no second abort.
        if (!bench_.Running())
            return;
        double reference = 0.0;
        bool wasTyped = false;
        // Next fails only when prompting, when input ends or an interrupt arrives. cause_ then
        // holds the prompt's message, which Conclude uses as the exit text for aborted sessions.
        // The abort reason itself prefers the interrupt's cause.
        if (!references_.Next(k, m, nominal, &reference, &wasTyped, &cause_))
            return bench_.Abort(Interrupt::Requested() ? Interrupt::Cause()
                                                       : RunReason::InputEnded(k, m));
        if (typed)
            bench_.SupplyReference(reference, wasTyped);
        else
            bench_.Proceed();
    }

    // Returns the index of the first session not yet ended, or -1 when every session has ended.
    int FirstLive() const {
        for (int i = 0; i < bench_.Count(); ++i)
            if (!bench_.Session(i).Ended())
                return i;
        return -1;
    }

    BenchVerification& bench_;
    VerifyReferences& references_;
    QString out_;
    // Set by CheckScript or by a failed Next, and read through Cause by Conclude after the run.
    Failure cause_;
};

// Retries and report errors are always printed. Per-session end messages, and the reference
// progress, are printed only in summary mode.
void PrintProgress(BenchVerification& bench, bool several) {
    QObject::connect(&bench, &BenchVerification::retried, &bench,
                     [](int, const QString& cause, int retry, int most) {
                         PrintErr(QStringLiteral("vesk-cli: %1; asked again (%2 of %3 at this "
                                                 "point)\n")
                                      .arg(cause)
                                      .arg(retry)
                                      .arg(most));
                     });
    QObject::connect(&bench, &BenchVerification::reportError, &bench,
                     [](int, const QString& error) { PrintErr("vesk-cli: " + error + '\n'); });
    if (!several)
        return;
    QObject::connect(&bench, &BenchVerification::sessionEnded, &bench,
                     [&bench](int i, SessionEnd end, const QString& reason) {
                         // Only abnormal ends other than Aborted are told here, tagged with the
                         // port so that reasons from different transducers can be told apart.
                         if (end != SessionEnd::Complete && end != SessionEnd::Aborted)
                             PrintErr(QStringLiteral("vesk-cli: %1: ended: %2\n")
                                          .arg(bench.Session(i).Port(), reason));
                     });
    PrintReferenceProgress(bench);
}

// The tables, the summary and where each report went; the exit status of the whole run.
Failure Conclude(const BenchVerification& bench, const Failure& cause, bool summary) {
    // first keeps the earliest non-Ok failure in session order. failed records whether any
    // complete session had a failing point.
    Failure first;
    bool failed = false;
    for (int i = 0; i < bench.Count(); ++i) {
        const VerificationSession& s = bench.Session(i);
        const VerifyRun& run = s.Run();
        // A session's table and its "report written" line appear only if its report file was
        // created. The line is left out when writing the report failed.
        if (s.ReportCreated()) {
            if (summary)
                PrintOut(QStringLiteral("%1 %2\n").arg(s.Port(), run.device.SerialText()));
            PrintOut(ResultTable(run));
            if (summary)
                PrintOut(QStringLiteral("\n"));
            if (s.ReportError().isEmpty())
                PrintErr(QStringLiteral("vesk-cli: report written to %1\n").arg(s.ReportPath()));
        }
        Failure own;
        // An aborted or bad-plan session takes the desk's cause when it has text. Otherwise it
        // falls to the generic code for its end. A complete session with failed points is not
        // checked for a report error.
        if (s.End() == SessionEnd::Aborted && !cause.text.isEmpty())
            own = cause;
        else if (s.End() == SessionEnd::BadPlan && !cause.text.isEmpty())
            own = cause;
        else if (s.End() != SessionEnd::Complete)
            own = {CodeOf(s.End()), s.EndReason()};
        else if (run.Failed() > 0)
            failed = true;
        else if (!s.ReportError().isEmpty())
            own = {ExitCode::FileError, s.ReportError()};
        // For example, if session 0 fails a point and session 1 ends with a lost link, failed is
        // true but first takes session 1's code. That code wins below.
        if (first.code == ExitCode::Ok && own.code != ExitCode::Ok)
            first = own;
    }
    if (summary)
        PrintOut(SummaryTable(bench));
    // With several transducers each one's reason has been told as it ended.
    if (first.code != ExitCode::Ok && bench.Count() > 1)
        first.text.clear();
    // Any error code is returned ahead of failed points. Only when every session ended Ok does one
    // failing point turn the result into VerificationFailed.
    if (first.code != ExitCode::Ok || !failed)
        return first;
    return {ExitCode::VerificationFailed, QString()};
}

} // namespace

// Every check that can be made without the devices (options, ports, script file, instrument, port
// names) runs before the bench is built. A usage error therefore reaches no transducer.
Failure RunVerify(const CliOptions& o) {
    VerifySettings settings = SettingsOf(o);
    Failure failure;
    QString error;
    if (!settings.Parse(&error))
        return {ExitCode::Usage, error};
    QStringList ports;
    VerifyReferences references;
    std::unique_ptr<Instrument> instrument;
    if (!ExpandPorts(o.port, &ports, &failure) ||
        (!o.script.isEmpty() && !references.LoadScript(o.script, &failure)) ||
        !OpenInstrument(o, &instrument, &failure))
        return failure;
    if (!CheckPortNames(ports, &failure))
        return failure;

    // quiet and guard live until the function returns, covering the whole run and the final
    // WithSafety.
    const QuietLinkMessages quiet;
    const ControllerGuard guard(instrument.get());
    QList<BenchTransducer> transducers;
    for (const QString& port : ports)
        transducers.append({port, o.out});
    BenchVerification bench(settings, transducers, o.overwrite);
    if (instrument)
        bench.SetInstrument(instrument.get(), o.controller, CriteriaOf(o));
    // The desk must be connected before RunToEnd, or the first ready and reference requests would
    // go unanswered.
    ReferenceDesk desk(bench, references, o.out);
    desk.Connect();
    // A summary is printed, and per-port headers are added, when several ports are used or a
    // reference instrument drives the bench.
    const bool summary = ports.size() > 1 || instrument;
    PrintProgress(bench, summary);
    RunToEnd(bench);
    return WithSafety(Conclude(bench, desk.Cause(), summary), bench, o.controller);
}
