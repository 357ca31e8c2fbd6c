// cycle: as-found verification, adjustment, as-left verification and a protocol for every
// transducer on the bench, unattended, every file of the run carrying one session id. A
// transducer's fault ends only its own way through; the controller's ends the cycle, except
// during the writes, which finish without it.
#include "BenchOptions.h"
#include "BenchVerification.h"
#include "CalibrationRun.h"
#include "Commands.h"
#include "Instrument.h"
#include "Interrupt.h"
#include "Output.h"
#include "ProtocolRenderer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <memory>

namespace {

// The state of one bench port through the cycle's steps; the "-" and "no" defaults are what the
// summary shows for a step that never reached it.
struct Transducer {
    QString port;
    QString serial = QStringLiteral("-");
    QString asFound = QStringLiteral("-");
    QString asFoundPath;
    bool live = true; // no fault of its own so far
    // Stays at code Ok until NoteFault keeps the first fault; Outcome returns that fault's code.
    Failure fault;
    QString adjusted = QStringLiteral("no");
    QString recordPath;
    QString asLeft = QStringLiteral("-");
    bool passed = false;
    QString asLeftPath;
    QString protocolPath;
};

// These two ends are counted against the shared reference, so they end the whole cycle instead of
// only the one transducer.
bool ReferenceFault(SessionEnd end) {
    return end == SessionEnd::InstrumentFault || end == SessionEnd::NotStable;
}

// The first fault of a transducer is the one it ends with.
void NoteFault(Transducer& t, const Failure& fault) {
    // The port is put in front unless the text already starts with it. For example, port "COM3"
    // and text "no reply" print "vesk-cli: COM3: no reply".
    PrintErr(QStringLiteral("vesk-cli: %1\n")
                 .arg(fault.text.startsWith(t.port) ? fault.text
                                                    : t.port + QStringLiteral(": ") + fault.text));
    // Every fault is printed, but only the first one is kept.
    if (t.fault.code == ExitCode::Ok)
        t.fault = fault;
}

// Why the controller's stop was not confirmed, once it was not; the cycle goes no further.
struct Safety {
    bool unsafe = false;
    QString detail;

    // Each call overwrites both fields, so the last bench checked decides; false tells the caller
    // to stop the cycle.
    bool Note(const BenchVerification& bench) {
        unsafe = !bench.LeftSafe();
        detail = bench.SafetyDetail();
        return !unsafe;
    }
};

// One verification of the live transducers; each one's verdict and report noted, faults too.
// False when the reference failed (the cycle ends).
bool Verify(const VerifySettings& settings, QList<Transducer>& all, bool asLeft,
            Instrument& instrument, const CliOptions& o, Safety* safety, Failure* failure) {
    // Only live transducers go on the bench, so index[j] maps bench session j back to its place in
    // all.
    QList<int> index;
    QList<BenchTransducer> transducers;
    for (int i = 0; i < all.size(); ++i)
        if (all[i].live) {
            index << i;
            transducers.append({all[i].port, QString()});
        }
    // With nothing live, nothing runs and the safety state is left as it was.
    if (transducers.isEmpty())
        return true;
    BenchVerification bench(settings, transducers, false);
    bench.SetInstrument(&instrument, o.controller, CriteriaOf(o));
    PrintReferenceProgress(bench,
                           asLeft ? QStringLiteral("as-left ") : QStringLiteral("as-found "));
    RunToEnd(bench);
    bool referenceFailed = false;
    for (int j = 0; j < bench.Count(); ++j) {
        const VerificationSession& s = bench.Session(j);
        Transducer& t = all[index[j]];
        // The serial is taken only from a device with settings; otherwise the earlier value or "-"
        // stays.
        if (s.Run().device.HasSettings())
            t.serial = s.Run().device.SerialText();
        (asLeft ? t.asLeftPath : t.asFoundPath) = s.ReportCreated() ? s.ReportPath() : QString();
        (asLeft ? t.asLeft : t.asFound) = VerdictOf(s.Run());
        // passed is set only in the as-left pass: complete with no failed points. A transducer
        // that never gets there stays false.
        if (asLeft)
            t.passed = s.End() == SessionEnd::Complete && s.Run().Failed() == 0;
        // A reference fault leaves the transducer live and does not count as its own fault; it
        // ends the cycle below.
        referenceFailed = referenceFailed || ReferenceFault(s.End());
        // Any other incomplete end takes the transducer out of later steps, with the interrupt's
        // code when it was aborted.
        if (s.End() != SessionEnd::Complete && !ReferenceFault(s.End())) {
            t.live = false;
            NoteFault(t, {s.End() == SessionEnd::Aborted ? Interrupt::Code() : CodeOf(s.End()),
                          s.EndReason()});
        }
        // A report that was not written is noted as a fault, but the transducer stays live.
        if (!s.ReportError().isEmpty())
            NoteFault(t,
                      {ExitCode::FileError,
                       QStringLiteral("the %1 report %2 was not written: %3")
                           .arg(asLeft ? "as-left" : "as-found", s.ReportPath(), s.ReportError())});
    }
    // Safety is checked first, so an unconfirmed stop wins over a reference failure. The empty
    // text is completed by Unsafe in RunCycle.
    if (!safety->Note(bench))
        return Fail(failure, ExitCode::BenchUnsafe, QString());
    if (referenceFailed)
        return Fail(failure, ExitCode::ReferenceFailed,
                    QStringLiteral("the reference failed: %1").arg(bench.Session(0).EndReason()));
    if (Interrupt::Requested())
        return Fail(failure, Interrupt::Code(), QStringLiteral("interrupted"));
    return true;
}

// The adjustment of those that need it. False when the cycle ends here.
bool Adjust(const CliOptions& o, const QString& sessionId, QList<Transducer>& all,
            Instrument& instrument, bool* controllerLost, Safety* safety, Failure* failure) {
    // The same mapping as in Verify: adjustment j belongs to all[index[j]].
    QList<int> index;
    QStringList ports;
    for (int i = 0; i < all.size(); ++i)
        if (all[i].live && (o.adjust == QLatin1String("always") || all[i].asFound != "pass")) {
            index << i;
            ports << all[i].port;
        }
    if (ports.isEmpty())
        return true;
    CalibrationSettings settings = CalibrationSettingsOf(o);
    settings.sessionId = sessionId;
    QString error;
    // The settings are parsed again here because the session id has now been set; a parse error
    // counts as a usage failure.
    if (!settings.Parse(&error))
        return Fail(failure, ExitCode::Usage, error);
    BenchCalibration bench(settings, ports);
    bench.SetInstrument(&instrument, o.controller, CriteriaOf(o));
    // The writes need no controller; one that fails meanwhile only ends what comes after.
    QObject::connect(&instrument, &Instrument::failed, &bench, [&bench, controllerLost] {
        if (bench.Writing())
            *controllerLost = true;
    });
    DriveCalibration(bench, o);
    bool referenceFailed = false;
    for (int j = 0; j < bench.Count(); ++j) {
        const Adjustment& a = bench.At(j);
        Transducer& t = all[index[j]];
        t.recordPath = a.recordPath;
        // The adjusted column reads "yes" for a written adjustment, and otherwise shows the
        // adjustment's own text.
        t.adjusted =
            a.state == Adjustment::State::Written ? QStringLiteral("yes") : AdjustmentText(a);
        // A reference fault before the write leaves the transducer live and skips its record
        // check; the cycle ends after the loop.
        if (a.state == Adjustment::State::Failed && ReferenceFault(a.end)) {
            referenceFailed = true;
            continue;
        }
        // Any other state that is not Written ends this transducer's way through.
        if (a.state != Adjustment::State::Written) {
            t.live = false;
            NoteFault(t, {AdjustmentCode(a), AdjustmentText(a)});
        }
        if (!a.recordError.isEmpty())
            NoteFault(t, {ExitCode::FileError, QStringLiteral("the record %1 was not updated: %2")
                                                   .arg(a.recordPath, a.recordError)});
    }
    if (!safety->Note(bench.Measurement()))
        return Fail(failure, ExitCode::BenchUnsafe, QString());
    if (referenceFailed)
        return Fail(failure, ExitCode::ReferenceFailed,
                    QStringLiteral("the reference failed before the write; nothing was written"));
    if (Interrupt::Requested())
        return Fail(failure, Interrupt::Code(), QStringLiteral("interrupted"));
    return true;
}

// As found, the adjustment, as left; how the cycle ended, Ok when it went through.
Failure RunSteps(const VerifySettings& settings, QList<Transducer>& all, Instrument& instrument,
                 const CliOptions& o, const QString& sessionId, Safety* safety) {
    // Held across all three steps.
    const QuietLinkMessages quiet;
    Failure ended;
    bool controllerLost = false;
    // Short-circuit: the adjustment runs only if the as-found pass did not end the cycle.
    if (!Verify(settings, all, false, instrument, o, safety, &ended) ||
        !Adjust(o, sessionId, all, instrument, &controllerLost, safety, &ended))
        return ended;
    // The as-left pass runs only when the controller survived the writes. If that pass succeeds,
    // ended keeps its initial value.
    if (!controllerLost) {
        Verify(settings, all, true, instrument, o, safety, &ended);
        return ended;
    }
    // Live transducers are marked as skipped; their passed flag stays false.
    for (Transducer& t : all)
        if (t.live)
            t.asLeft = QStringLiteral("skipped: the controller failed during the write");
    return {ExitCode::ReferenceFailed,
            QStringLiteral("the controller failed during the write; the writes were finished, the "
                           "as-left verification was skipped")};
}

void RenderProtocols(QList<Transducer>& all) {
    for (Transducer& t : all) {
        // The protocol is built from the as-left report when there is one, and otherwise from the
        // as-found report.
        const QString json = t.asLeftPath.isEmpty() ? t.asFoundPath : t.asLeftPath;
        if (json.isEmpty())
            continue;
        const QFileInfo info(json);
        // The PDF is placed next to the report with only the last suffix replaced. For example,
        // /x/a.report.json becomes /x/a.report.pdf.
        const QString pdf = info.dir().filePath(info.completeBaseName() + QStringLiteral(".pdf"));
        QString error;
        // A protocol counts only when the renderer returns 0 and the file then checks as a PDF.
        if (RenderProtocolPdf(json, pdf, &error) == 0 && IsPdfFile(pdf, &error))
            t.protocolPath = pdf;
        else
            NoteFault(t, {ExitCode::FileError,
                          QStringLiteral("the protocol %1 was not written: %2").arg(pdf, error)});
    }
}

void PrintSummary(const QList<Transducer>& all, const QString& sessionId) {
    // A header row first, then one row per transducer in bench order.
    QList<QStringList> rows{{"port", "serial", "as found", "adjusted", "as left"}};
    for (const Transducer& t : all)
        rows << QStringList{t.port, t.serial, t.asFound, t.adjusted, t.asLeft};
    PrintOut(QStringLiteral("session %1\n").arg(sessionId) + TextTable(rows));
    for (const Transducer& t : all) {
        // Only a file that is there is listed: a lost one has been told as a fault.
        const auto line = [&t](const char* what, const QString& path) {
            if (!path.isEmpty() && QFileInfo(path).isFile())
                PrintOut(QStringLiteral("%1 %2 %3: %4\n").arg(t.port, t.serial, what, path));
        };
        line("as-found report", t.asFoundPath);
        line("calibration record", t.recordPath);
        line("as-left report", t.asLeftPath);
        line("protocol", t.protocolPath);
    }
}

// Precedence: the failure that ended the cycle, then the first transducer fault (its text was
// already printed), then any transducer that did not pass as-left.
Failure Outcome(const QList<Transducer>& all, const Failure& ended) {
    if (ended.code != ExitCode::Ok)
        return ended;
    for (const Transducer& t : all)
        if (t.fault.code != ExitCode::Ok)
            return {t.fault.code, QString()};
    for (const Transducer& t : all)
        if (!t.passed)
            return {ExitCode::VerificationFailed, QString()};
    return {};
}

} // namespace

Failure RunCycle(const CliOptions& o) {
    // One id, given without braces, goes to the verification and calibration settings so every
    // file of the run carries it.
    const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    VerifySettings settings = SettingsOf(o);
    settings.sessionId = sessionId;
    QString error;
    CalibrationSettings calibration = CalibrationSettingsOf(o);
    // Both settings are parsed before the bench opens, so a usage error touches no hardware.
    if (!settings.Parse(&error) || !calibration.Parse(&error))
        return {ExitCode::Usage, error};
    QStringList ports;
    std::unique_ptr<Instrument> instrument;
    Failure failure;
    if (!OpenBench(o, &ports, &instrument, &failure, true))
        return failure;
    const ControllerGuard guard(instrument.get());
    QList<Transducer> all;
    for (const QString& port : ports) {
        Transducer t;
        t.port = port;
        all.append(t);
    }

    PrintErr(QStringLiteral("vesk-cli: cycle session %1\n").arg(sessionId));
    Safety safety;
    const Failure ended = RunSteps(settings, all, *instrument, o, sessionId, &safety);
    // Protocols are rendered even after an early end, from whatever reports exist.
    RenderProtocols(all);
    PrintSummary(all, sessionId);
    const Failure outcome = Outcome(all, ended);
    // An unconfirmed controller stop wraps whatever outcome the cycle reached.
    return safety.unsafe ? Unsafe(outcome, o.controller, safety.detail) : outcome;
}
