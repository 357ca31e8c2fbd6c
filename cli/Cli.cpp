#include "Commands.h"
#include "Output.h"

#include <QCoreApplication>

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
        {"audit", RunAudit},         {"store", RunStore},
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
    if (ParseCommandLine(words, &options, &failure))
        failure = Dispatch(options);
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
