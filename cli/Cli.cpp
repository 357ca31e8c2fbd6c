#include "Commands.h"
#include "Interrupt.h"
#include "Output.h"

#include <QCoreApplication>

#include <exception>

namespace {

Failure Dispatch(const CliOptions& o) {
    if (o.help) {
        PrintOut(HelpText());
        return {};
    }
    if (o.version) {
        PrintOut(QCoreApplication::applicationName() + QLatin1Char(' ') +
                 QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return {};
    }
    using Command = Failure (*)(const CliOptions&);
    const std::pair<const char*, Command> commands[] = {
        {"ports", RunPorts},         {"info", RunInfo},       {"read", RunRead},
        {"coef", RunCoef},           {"verify", RunVerify},   {"restore", RunRestore},
        {"calibrate", RunCalibrate}, {"cycle", RunCycle},     {"report", RunReport},
        {"refs", RunRefs},           {"history", RunHistory}, {"due", RunDue},
        {"audit", RunAudit},         {"store", RunStore},     {"certificate", RunCertificate},
    };
    for (const auto& [name, run] : commands)
        if (o.command == QLatin1String(name))
            return run(o);
    return {ExitCode::Usage, QStringLiteral("unknown command %1").arg(o.command)};
}

} // namespace

int RunCli(const QStringList& words) {
    CliOptions options;
    Failure failure;
    try {
        if (ParseCommandLine(words, &options, &failure))
            failure = Dispatch(options);
    } catch (const std::exception& e) {
        // What the command held (a controller above all) has been left safe on the way out.
        failure = {ExitCode::InternalError,
                   QStringLiteral("internal error: ") + QString::fromLocal8Bit(e.what())};
    }
    // An exception caught at an event ended the command; its text is the failure's.
    if (Interrupt::Code() == ExitCode::InternalError && failure.text != Interrupt::ExceptionText())
        PrintErr(QStringLiteral("vesk-cli: ") + Interrupt::ExceptionText() + QLatin1Char('\n'));
    // A failed verdict or an interrupt keeps its code; anything else lost on stdout is an error.
    Failure lost;
    if (OutputLost(&lost)) {
        if (failure.code == ExitCode::Ok)
            failure = lost;
        else
            PrintErr(QStringLiteral("vesk-cli: ") + lost.text + QLatin1Char('\n'));
    }
    if (!failure.text.isEmpty())
        PrintErr(QStringLiteral("vesk-cli: ") + failure.text + QLatin1Char('\n'));
    return int(failure.code);
}
