// What the bench commands (verify, calibrate, cycle) share: the port list, the reference
// instrument, how a session's end maps to an exit code and how a run's verdict reads.
#pragma once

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
// Opens --controller with --profile, when given.
bool OpenInstrument(const CliOptions& o, std::unique_ptr<Instrument>* instrument, Failure* failure);
// The ports of --port, each a COM name, and the instrument opened; false with the failure.
bool OpenBench(const CliOptions& o, QStringList* ports, std::unique_ptr<Instrument>* instrument,
               Failure* failure);
StabilityCriteria CriteriaOf(const CliOptions& o);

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
