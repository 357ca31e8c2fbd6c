/*
 * Shared steps of the command-line bench commands. They turn parsed options into verification
 * settings and stability criteria, expand and check the port list, open the controller, run a
 * BenchVerification to its end with interrupts passed on to it, and map how a session ended to an
 * exit code. Failures come back as false, with a Failure filled in through Fail. A stop the
 * controller did not confirm becomes the BenchUnsafe outcome, with a printed warning.
 */
#include "BenchOptions.h"

#include "Dialogs.h"
#include "Instrument.h"
#include "Interrupt.h"
#include "Output.h"
#include "PortNames.h"

#include <QEventLoop>
#include <QRegularExpression>

#include <cmath>

namespace {

void IgnoreLinkMessage(Dialogs::Kind, const QString&, const QString&) {}

} // namespace

// While this object lives, Dialogs messages go to a function that drops them; the destructor
// passes nullptr as the presenter.
QuietLinkMessages::QuietLinkMessages() {
    Dialogs::SetPresenter(IgnoreLinkMessage);
}

QuietLinkMessages::~QuietLinkMessages() {
    Dialogs::SetPresenter(nullptr);
}

bool ExpandPorts(const QString& text, QStringList* ports, Failure* failure) {
    static const QRegularExpression range(QStringLiteral("^COM(\\d+)-COM(\\d+)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Splits at commas and trims each item. An item of the form COMa-COMb, in any letter case,
    // becomes every port from a to b; any other item is kept as written for CheckPortNames.
    // Example: "COM3-COM5, com9" gives COM3, COM4, COM5, com9. A reversed range or one past 255
    // fails, and so does any name given twice, as in "COM1, COM1-COM2".
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QString name = item.trimmed();
        const QRegularExpressionMatch m = range.match(name);
        if (!m.hasMatch()) {
            *ports << name;
            continue;
        }
        const int first = m.captured(1).toInt();
        const int last = m.captured(2).toInt();
        if (last < first || last > 255)
            return Fail(failure, ExitCode::Usage, QStringLiteral("not a port range: %1").arg(name));
        for (int n = first; n <= last; ++n)
            *ports << QStringLiteral("COM%1").arg(n);
    }
    if (ports->removeDuplicates() > 0)
        return Fail(failure, ExitCode::Usage, QStringLiteral("a port is named twice in --port"));
    return true;
}

ExitCode CodeOf(SessionEnd end) {
    switch (end) {
    case SessionEnd::PortUnavailable:
        return ExitCode::PortUnavailable;
    case SessionEnd::NoReply:
        return ExitCode::NoReply;
    case SessionEnd::DeviceStatus:
        return ExitCode::DeviceStatus;
    case SessionEnd::UnexpectedDevice:
        return ExitCode::UnexpectedDevice;
    case SessionEnd::BadPlan:
        return ExitCode::Usage;
    case SessionEnd::FileError:
        return ExitCode::FileError;
    // Both reference failures, an instrument fault and an unstable reading, give the same code; an
    // abort takes the code the interrupt chose, and a session still running or complete counts as
    // success.
    case SessionEnd::InstrumentFault:
    case SessionEnd::NotStable:
        return ExitCode::ReferenceFailed;
    case SessionEnd::Aborted:
        return Interrupt::Code();
    case SessionEnd::Running:
    case SessionEnd::Complete:
        break;
    }
    return ExitCode::Ok;
}

VerifySettings SettingsOf(const CliOptions& o) {
    VerifySettings s;
    s.pointsText = o.points;
    s.toleranceText = o.tolerance;
    s.hysteresisToleranceText = o.hysteresisTolerance;
    s.samples = o.samples;
    s.settleSeconds = o.settleSeconds;
    s.upDown = o.upDown;
    s.script = o.script;
    s.timeoutMs = o.timeoutMs;
    s.repeats = o.repeats;
    s.address = o.address;
    return s;
}

QString VerdictOf(const VerifyRun& run) {
    // An incomplete run is reported as incomplete whatever its failures; otherwise any failed
    // point gives FAIL.
    if (!run.Complete())
        return QStringLiteral("incomplete: ") + run.incomplete.English();
    return run.Failed() == 0 ? QStringLiteral("pass") : QStringLiteral("FAIL");
}

bool OpenInstrument(const CliOptions& o, std::unique_ptr<Instrument>* instrument, Failure* failure,
                    bool unattended) {
    // Without --controller there is nothing to open, so the instrument pointer is left as it was
    // and the call succeeds.
    if (o.controller.isEmpty())
        return true;
    if (!o.script.isEmpty())
        return Fail(failure, ExitCode::Usage,
                    QStringLiteral("--script and --controller exclude each other"));
    InstrumentProfile profile;
    QString error;
    if (!LoadInstrumentProfile(o.profile, &profile, &error))
        return Fail(failure, ExitCode::Usage, error);
    // An unattended command needs a profile that can set the pressure, so any other profile is
    // refused before a port is opened.
    if (unattended && !profile.CanSet())
        return Fail(failure, ExitCode::Usage,
                    QStringLiteral("%1 runs unattended: the profile %2 cannot set the pressure")
                        .arg(o.command, o.profile));
    *instrument = std::make_unique<Instrument>(profile);
    if (!(*instrument)->Open(o.controller, &error))
        return Fail(failure, ExitCode::PortUnavailable,
                    QStringLiteral("%1: %2").arg(o.controller, error));
    return true;
}

StabilityCriteria CriteriaOf(const CliOptions& o) {
    StabilityCriteria criteria;
    // Seconds become rounded milliseconds and the percent becomes a fraction: 2.5 s gives 2500 ms,
    // and 0.5 % gives 0.005.
    criteria.stableForMs = qint64(std::llround(o.stableForSeconds * 1000.0));
    criteria.stabilityOfSpan = o.stabilityPercent / 100.0;
    criteria.maxWaitMs = qint64(std::llround(o.maxWaitSeconds * 1000.0));
    criteria.maxSlopeKpaPerS = o.maxSlope;
    return criteria;
}

void PrintReferenceProgress(BenchVerification& bench, const QString& what) {
    // Both handlers use the bench as context, so they are disconnected when it is destroyed; each
    // line starts with the caller's prefix.
    QObject::connect(&bench, &BenchVerification::referenceSettled, &bench,
                     [&bench, what](int k, double nominal) {
                         PrintErr(QStringLiteral("%1point %2/%3: reference at %4 %5\n")
                                      .arg(what)
                                      .arg(k)
                                      .arg(bench.Plan().size())
                                      .arg(nominal, 0, 'g', 7)
                                      .arg(bench.Unit()));
                     });
    QObject::connect(&bench, &BenchVerification::pointRepeated, &bench,
                     [what](int k, double spread) {
                         PrintErr(QStringLiteral("%1point %2: the reference moved %3 kPa while "
                                                 "sampled; taken again\n")
                                      .arg(what)
                                      .arg(k)
                                      .arg(spread, 0, 'g', 6));
                     });
}

void RunToEnd(BenchVerification& bench) {
    QEventLoop loop;
    // The nested loop ends on finished, and an interrupt that arrives meanwhile aborts the bench
    // with the interrupt's cause.
    QObject::connect(&bench, &BenchVerification::finished, &loop, &QEventLoop::quit);
    QObject::connect(&Interrupt::Instance(), &Interrupt::Arrived, &bench,
                     [&bench] { bench.Abort(Interrupt::Cause()); });
    bench.Start();
    // An end asked for before the start was told to nobody.
    if (Interrupt::Requested())
        bench.Abort(Interrupt::Cause());
    // The loop is entered only while the bench still runs, since a finished signal sent before
    // exec would never quit it.
    if (bench.Running())
        loop.exec();
}

Failure WithSafety(const Failure& outcome, const BenchVerification& bench,
                   const QString& controller) {
    // The outcome passes through unchanged when the bench reports that it left the controller
    // safe.
    return bench.LeftSafe() ? outcome : Unsafe(outcome, controller, bench.SafetyDetail());
}

Failure Unsafe(const Failure& outcome, const QString& controller, const QString& detail) {
    // Prints the outcome's own text first, then the detail, then an upper-case warning naming the
    // controller; the returned failure carries no text because everything has already been
    // printed.
    if (!outcome.text.isEmpty())
        PrintErr(QStringLiteral("vesk-cli: %1\n").arg(outcome.text));
    PrintErr(QStringLiteral("vesk-cli: %1: the controller's stop was not confirmed: %2\n")
                 .arg(controller, detail));
    PrintErr(QStringLiteral("WARNING: THE BENCH MAY STILL BE UNDER PRESSURE (%1 DID NOT CONFIRM "
                            "ITS OUTPUT OFF): VENT IT BY HAND\n")
                 .arg(controller.toUpper()));
    return {ExitCode::BenchUnsafe, QString()};
}

ControllerGuard::ControllerGuard(const Instrument* instrument) {
    // Interrupts are guarded with this message only for an instrument whose profile drives; the
    // destructor calls Unguard in every case.
    if (instrument && instrument->Profile().Drives())
        Interrupt::Guard(QStringLiteral("ending: the controller is stopped first"));
}

ControllerGuard::~ControllerGuard() {
    Interrupt::Unguard();
}

bool CheckPortNames(const QStringList& ports, Failure* failure) {
    for (const QString& port : ports)
        if (PortNames::PortNumberOf(port) <= 0)
            return Fail(failure, ExitCode::Usage,
                        QStringLiteral("%1 is not a port name (COM1..COM255)").arg(port));
    return true;
}

bool OpenBench(const CliOptions& o, QStringList* ports, std::unique_ptr<Instrument>* instrument,
               Failure* failure, bool unattended) {
    // The steps run in order and stop at the first failure, so the controller port is opened only
    // after every bench port name has passed.
    return ExpandPorts(o.port, ports, failure) && CheckPortNames(*ports, failure) &&
           OpenInstrument(o, instrument, failure, unattended);
}
