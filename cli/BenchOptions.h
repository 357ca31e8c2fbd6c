// What the bench commands (verify, calibrate, cycle) share: the port list, the reference
// instrument, how a session's end maps to an exit code and how a run's verdict reads.
#pragma once

#include "BenchVerification.h"
#include "CommandLine.h"
#include "ExitCode.h"
#include "Stability.h"
#include "VerificationSession.h"

#include <QStringList>

#include <memory>

class Instrument;

// "COM1", "COM1,COM3" or "COM1-COM4"; false with a usage failure.
bool ExpandPorts(const QString& text, QStringList* ports, Failure* failure);
// Every name a COM name; false with a usage failure.
bool CheckPortNames(const QStringList& ports, Failure* failure);
// Opens --controller with --profile, when given; unattended refuses a profile that cannot set
// the pressure (nobody would be there to set it).
bool OpenInstrument(const CliOptions& o, std::unique_ptr<Instrument>* instrument, Failure* failure,
                    bool unattended = false);
// The ports of --port, each a COM name, and the instrument opened; false with the failure.
bool OpenBench(const CliOptions& o, QStringList* ports, std::unique_ptr<Instrument>* instrument,
               Failure* failure, bool unattended = false);
StabilityCriteria CriteriaOf(const CliOptions& o);

// Tells on stderr when a point's reference is settled ("<what>point 2/3: reference at 1000 кПа")
// and when a point is taken again because the reference moved.
void PrintReferenceProgress(BenchVerification& bench, const QString& what = QString());
// Runs bench to its end; a signal, a closed output or an exception aborts it, and it ends only
// once its controller is made safe.
void RunToEnd(BenchVerification& bench);
// outcome when the bench's controller was seen stopped; otherwise outcome's text, then why and
// a line in capitals on stderr, and BenchUnsafe, which says more than any other code.
Failure WithSafety(const Failure& outcome, const BenchVerification& bench,
                   const QString& controller);
// The same for a stop that was not confirmed, with what was last seen.
Failure Unsafe(const Failure& outcome, const QString& controller, const QString& detail);

// While it lives and a controller may be driven, a second signal does not end the program
// before the controller is stopped.
class ControllerGuard {
public:
    explicit ControllerGuard(const Instrument* instrument);
    ~ControllerGuard();
    ControllerGuard(const ControllerGuard&) = delete;
    ControllerGuard& operator=(const ControllerGuard&) = delete;
};

// While it lives, the link's message boxes say nothing: their words for a port it cannot use
// are the window's, and a bench session reports its own.
class QuietLinkMessages {
public:
    QuietLinkMessages();
    ~QuietLinkMessages();
    QuietLinkMessages(const QuietLinkMessages&) = delete;
    QuietLinkMessages& operator=(const QuietLinkMessages&) = delete;
};
VerifySettings SettingsOf(const CliOptions& o);
ExitCode CodeOf(SessionEnd end);

// "pass", "FAIL" or "incomplete: <reason>".
QString VerdictOf(const VerifyRun& run);
