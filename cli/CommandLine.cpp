/*
 * Turns the words after the program name into CliOptions. Describe registers every option of
 * Options() on a QCommandLineParser. ParseCommandLine then takes the first positional word as the
 * command, rejects options foreign to it, range-checks the numbers, copies the text and flag
 * options, and last checks the command's arguments. Each OptionSpec pairs an option with the
 * commands that accept it, and both the registration and the belonging check read that one list.
 * HelpText renders the help from a parser described the same way.
 */
#include "CommandLine.h"

#include "InstrumentProfile.h"
#include "StoreAccess.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace {

// The names a first word may take. Dispatch in Cli.cpp has its own table, so a name added here
// must also be added there, or it ends as an unknown command.
const QStringList kCommands = {
    QStringLiteral("ports"),     QStringLiteral("info"),    QStringLiteral("read"),
    QStringLiteral("coef"),      QStringLiteral("verify"),  QStringLiteral("restore"),
    QStringLiteral("calibrate"), QStringLiteral("cycle"),   QStringLiteral("report"),
    QStringLiteral("refs"),      QStringLiteral("history"), QStringLiteral("due"),
    QStringLiteral("audit"),     QStringLiteral("store"),   QStringLiteral("certificate"),
};

// Commands that work on files alone, without a port.
bool Portless(const QString& command) {
    // Decides two things: whether --port is required, and which commands accept the options whose
    // command list is empty.
    return command == QLatin1String("ports") || command == QLatin1String("report") ||
           command == QLatin1String("refs") || command == QLatin1String("certificate") ||
           IsStoreCommand(command);
}

// An option and the commands it belongs to (empty: every command but ports).
struct OptionSpec {
    QCommandLineOption option;
    // An empty list belongs to every command that Portless rejects. Otherwise the command must
    // appear here exactly.
    QStringList commands;
};

// Built anew on each call, by Describe and by CheckBelonging, so an option and where it belongs
// stay in one place. An option given a default here has that value even when unset: --adjust reads
// failed for every command, and --profile reads the default profile.
QList<OptionSpec> Options() {
    // Help texts are read as UTF-8, as the ± in the help of --force needs; names and value names
    // are plain Latin-1.
    auto value = [](const char* name, const char* text, const char* valueName,
                    const QString& defaultValue = QString()) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(text),
                                  QString::fromLatin1(valueName), defaultValue);
    };
    auto flag = [](const char* name, const char* text) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(text));
    };
    const QStringList read{QStringLiteral("read")};
    const QStringList verify{QStringLiteral("verify")};
    const QStringList restore{QStringLiteral("restore")};
    const QStringList written{QStringLiteral("verify"), QStringLiteral("report")};
    // cycle takes verify's point options through this list and the calibration limits through
    // calibrate. bench covers the three commands that measure at a bench.
    const QStringList cycle{QStringLiteral("verify"), QStringLiteral("cycle")};
    const QStringList calibrate{QStringLiteral("calibrate"), QStringLiteral("cycle")};
    const QStringList bench{QStringLiteral("verify"), QStringLiteral("calibrate"),
                            QStringLiteral("cycle")};
    const QStringList refs{QStringLiteral("refs")};
    const QStringList audit{QStringLiteral("audit")};
    // CheckBelonging names an option by its first name, so -o is reported as --out. --store
    // belongs to every command. --address has no default, so ReadNumbers can tell that it is
    // unset.
    return {
        {value("port",
               "The port, COMn (required but for ports); verify takes several: COM1,COM2 or "
               "COM1-COM4.",
               "COMn"),
         {}},
        {value("address",
               "Device address 0..255 (default: ask address 0 for the type and use "
               "the address that replies).",
               "A"),
         {}},
        {value("timeout", "Reply time-out in milliseconds (1000).", "MS", QStringLiteral("1000")),
         {}},
        {value("repeats", "Repeats of a request that gets no reply (1).", "N", QStringLiteral("1")),
         {}},
        {value("count", "read: number of readings, 0 = until Ctrl+C (1).", "N",
               QStringLiteral("1")),
         read},
        {value("interval", "read: seconds from one reading to the next (1).", "S",
               QStringLiteral("1")),
         read},
        {value("points", "verify: reference points in the device's unit, or with a kPa suffix.",
               "P1,P2,..."),
         cycle},
        {value("tolerance",
               "verify: percent of the span (0.1%) or an absolute value in the "
               "device's unit (0.5).",
               "T"),
         cycle},
        {value("samples", "verify: readings per point, 1..100 (10).", "N", QStringLiteral("10")),
         bench},
        {value("settle", "verify: seconds to wait at each point before sampling (5).", "S",
               QStringLiteral("5")),
         bench},
        {flag("up-down", "verify: the points ascending, then descending; hysteresis per point."),
         cycle},
        {value("script", "verify: the references from FILE, one a line; no prompts.", "FILE"),
         verify},
        {QCommandLineOption({QStringLiteral("out"), QStringLiteral("o")},
                            QStringLiteral("verify: the report to FILE instead of the data folder; "
                                           "with several ports a folder, or a pattern holding "
                                           "{serial} or {port}. report: the PDF (FILE.json with "
                                           ".pdf)."),
                            QStringLiteral("FILE")),
         written},
        {flag("overwrite", "verify, report: --out may replace an existing file."), written},
        {value("hysteresis-tolerance",
               "verify: with --up-down, the largest hysteresis allowed, as a percent of the span "
               "(0.05%) or in the device's unit.",
               "T"),
         cycle},
        {value("controller",
               "verify: the reference instrument on this port gives every reference; no prompts.",
               "COMn"),
         bench},
        {value("profile", "verify: the instrument's profile, a name or an .ini file (scpi).",
               "NAME", QString::fromLatin1(kDefaultInstrumentProfile)),
         bench},
        {value("stability",
               "verify: a reference is stable when its readings lie within this percent of the "
               "span of their mean (0.01).",
               "PCT", QStringLiteral("0.01")),
         bench},
        {value("stable-for", "verify: seconds the readings must stay stable (10).", "S",
               QStringLiteral("10")),
         bench},
        {value("max-wait", "verify: seconds a point may take to get stable (300).", "S",
               QStringLiteral("300")),
         bench},
        {value("max-slope",
               "verify: the largest creep of a stable reference, kPa a second (the stability "
               "band per --stable-for).",
               "KPA/S", QStringLiteral("0")),
         bench},
        {flag("as-found", "restore: the table the device held before the calibration."), restore},
        {flag("as-left", "restore: the table the calibration wrote."), restore},
        {flag("yes", "restore, calibrate, cycle: write without asking."),
         {QStringLiteral("restore"), QStringLiteral("calibrate"), QStringLiteral("cycle")}},
        {value("low",
               "calibrate, cycle: P min in the device's unit, or with a kPa suffix (10 % of the "
               "range).",
               "P"),
         calibrate},
        {value("high",
               "calibrate, cycle: P max in the device's unit, or with a kPa suffix (90 % of the "
               "range).",
               "P"),
         calibrate},
        {value("adjust",
               "cycle: adjust the transducers that fail as found (failed) or every one (always).",
               "WHEN", QStringLiteral("failed")),
         {QStringLiteral("cycle")}},
        {flag("force", "restore: write even when the device holds another table than the record "
                       "expects; calibrate, cycle: write a table whose gain S is beyond 1 ± 0.2."),
         {QStringLiteral("restore"), QStringLiteral("calibrate"), QStringLiteral("cycle")}},
        {value("store",
               "The lab's store: a SQLite file or a PostgreSQL connection string (default: "
               "VESK_STORE, then store in lab.ini, then vesk.sqlite in the data folder).",
               "STORE"),
         kCommands},
        {flag("json", "history, due: JSON instead of a table."),
         {QStringLiteral("history"), QStringLiteral("due")}},
        {value("within", "due: the transducers due within DAYS as well as the overdue (30).",
               "DAYS", QStringLiteral("30")),
         {QStringLiteral("due")}},
        {value("serial",
               "refs add: the reference's serial number; audit: only the rows of this "
               "transducer.",
               "S"),
         refs + audit},
        {value("since", "audit: only the rows from this date (yyyy-MM-dd) or time on.", "DATE"),
         audit},
        {flag("verify", "audit: check the whole trail and every stored record instead."), audit},
        {value("certificate", "refs add: the number of its calibration certificate.", "TEXT"),
         refs},
        {value("calibrated", "refs add: the day it was calibrated, YYYY-MM-DD.", "DATE"), refs},
        {value("due", "refs add: the last day it may be used, YYYY-MM-DD.", "DATE"), refs},
        {value("uncertainty",
               "refs add: its expanded uncertainty, a share of the reading plus a constant in "
               "any pressure unit (0.01% rdg + 0.005 kPa); either term alone.",
               "U"),
         refs},
        {value("k", "refs add: the coverage factor of that uncertainty (2).", "K"), refs},
        {value("approver",
               "certificate: who approves it, printed under the signature line (left blank).",
               "NAME"),
         {QStringLiteral("certificate")}},
    };
}

// HelpText also uses this on a fresh parser, so the help lists exactly the options that parsing
// accepts.
void Describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "The Vesk pressure transducer from a script, over the workstation's own link.\n"
        "\n"
        "Commands:\n"
        "  ports                 the available COM names and their device paths\n"
        "  info                  type, identity and settings as one JSON object\n"
        "  read                  readings as CSV: utc_time,value,unit\n"
        "  coef                  the coefficient table as JSON\n"
        "  verify                errors at reference points against a tolerance\n"
        "  restore RECORD.json   write a recorded table back and read it back\n"
        "  calibrate             the two-point adjustment of every transducer on the bench\n"
        "  cycle                 as found, adjust, as left and protocols, unattended\n"
        "  report FILE.json      a report or record as a PDF protocol\n"
        "  refs list             the register of references: name, serial, certificate, due\n"
        "  refs show NAME        one reference as JSON\n"
        "  refs add NAME         a new reference (--serial, --certificate, --calibrated, --due,\n"
        "                        --uncertainty, --k)\n"
        "  history SERIAL        every run of one transducer in the lab's store, newest first\n"
        "  due                   the transducers overdue or due for calibration soon\n"
        "  audit                 the lab's audit trail; --verify checks it\n"
        "  store import [DIR]    enter the records on disk into the store (once each)\n"
        "  store sync            send what waits in the local queue\n"
        "  store info            which store, what it holds, what waits\n"
        "  certificate FILE...   one certificate from a session's reports and its calibration\n"
        "                        record (numbered by the store, beside the records, as PDF)"));
    // This only shapes the usage line of the help; the arguments themselves are checked by
    // CheckArguments.
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("ports, info, read, coef, verify, restore, calibrate, cycle, "
                       "report, refs, history, due, audit, store or certificate."),
        QStringLiteral("<command> [FILE.json]"));
    // parse() is used rather than process(), so help and version never exit here. ParseCommandLine
    // records them and Dispatch prints.
    parser.addHelpOption();
    parser.addVersionOption();
    for (const OptionSpec& spec : Options())
        parser.addOption(spec.option);
}

// Both bounds are inclusive, and out is left as it was on failure. Empty or non-numeric text
// fails, and so does 256 for --address.
bool ToInt(const QString& text, int low, int high, int* out) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return false;
    *out = value;
    return true;
}

bool ToSeconds(const QString& text, double* out) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    // A day at most: beyond that a millisecond count no longer fits an int.
    if (!ok || !(value >= 0.0 && value <= 86400.0))
        return false;
    *out = value;
    return true;
}

// One integer option: its name, its inclusive bounds and the CliOptions field it fills.
struct NumberOption {
    const char* name;
    int low;
    int high;
    int* out;
};

// Checks run in a fixed order and stop at the first failure, leaving the fields checked before it
// already written. Defaults pass through the same checks, and these options are read for every
// command, whether it uses them or not.
bool ReadNumbers(const QCommandLineParser& parser, CliOptions* o, Failure* failure) {
    // --count gets no real upper bound; its help gives 0 as reading until Ctrl+C.
    const int most = std::numeric_limits<int>::max();
    const NumberOption ints[] = {
        {"address", 0, 255, &o->address}, {"timeout", 1, 600000, &o->timeoutMs},
        {"repeats", 0, 100, &o->repeats}, {"count", 0, most, &o->count},
        {"samples", 1, 100, &o->samples}, {"within", 0, 36500, &o->withinDays},
    };
    for (const NumberOption& n : ints) {
        const QString name = QString::fromLatin1(n.name);
        // The address has no default value: unset, it is asked for.
        if (parser.value(name).isEmpty() && !parser.isSet(name))
            continue;
        if (!ToInt(parser.value(name), n.low, n.high, n.out))
            return Fail(failure, ExitCode::Usage,
                        QStringLiteral("--%1 takes a whole number from %2 to %3")
                            .arg(name)
                            .arg(n.low)
                            .arg(n.high));
    }
    // --interval and --settle have the defaults 1 and 5, so both are always parsed. One message
    // covers either one failing.
    if (!ToSeconds(parser.value(QStringLiteral("interval")), &o->intervalSeconds) ||
        !ToSeconds(parser.value(QStringLiteral("settle")), &o->settleSeconds))
        return Fail(failure, ExitCode::Usage,
                    QStringLiteral("--interval and --settle take seconds from 0 to 86400"));
    bool ok = false;
    o->stabilityPercent = parser.value(QStringLiteral("stability")).toDouble(&ok);
    // The value must lie above 0 and at most 100; the default 0.01 passes.
    if (!ok || !(o->stabilityPercent > 0.0 && o->stabilityPercent <= 100.0))
        return Fail(failure, ExitCode::Usage,
                    QStringLiteral("--stability takes a percent of the span above 0"));
    if (!ToSeconds(parser.value(QStringLiteral("stable-for")), &o->stableForSeconds) ||
        !ToSeconds(parser.value(QStringLiteral("max-wait")), &o->maxWaitSeconds))
        return Fail(failure, ExitCode::Usage,
                    QStringLiteral("--stable-for and --max-wait take seconds from 0 to 86400"));
    o->maxSlope = parser.value(QStringLiteral("max-slope")).toDouble(&ok);
    // 0 is the default and is allowed. isfinite keeps out an infinite creep, and the negated test
    // keeps out NaN.
    if (!ok || !(o->maxSlope >= 0.0 && std::isfinite(o->maxSlope)))
        return Fail(failure, ExitCode::Usage,
                    QStringLiteral("--max-slope takes kPa a second, 0 or above"));
    return true;
}

// Only options given on the command line count, since isSet ignores defaults. For example, report
// --port COM1 fails with "--port is not an option of report", because the list for --port is empty
// and report is Portless.
bool CheckBelonging(const QCommandLineParser& parser, const QString& command, Failure* failure) {
    for (const OptionSpec& spec : Options()) {
        const QString name = spec.option.names().constFirst();
        const bool belongs =
            spec.commands.isEmpty() ? !Portless(command) : spec.commands.contains(command);
        if (parser.isSet(name) && !belongs)
            return Fail(failure, ExitCode::Usage,
                        QStringLiteral("--%1 is not an option of %2").arg(name, command));
    }
    return true;
}

// Checks in this order: store commands and refs delegate, certificate needs at least one file,
// restore and report take exactly one and the rest none. Then come the port, the restore table,
// the options of verify and cycle, the controller and --adjust.
bool CheckArguments(const CliOptions& o, Failure* failure) {
    if (IsStoreCommand(o.command))
        return CheckStoreArguments(o, failure);
    // refs checks its own words.
    if (o.command == QLatin1String("refs"))
        return true;
    if (o.command == QLatin1String("certificate"))
        return !o.arguments.isEmpty() ||
               Fail(failure, ExitCode::Usage,
                    QStringLiteral("certificate takes the session's reports and its calibration "
                                   "record"));
    const bool restore = o.command == QLatin1String("restore");
    const bool oneFile = restore || o.command == QLatin1String("report");
    // For example, verify with a stray word fails with "verify takes no arguments".
    if (o.arguments.size() != (oneFile ? 1 : 0))
        return Fail(failure, ExitCode::Usage,
                    restore   ? QStringLiteral("restore takes one record file")
                    : oneFile ? QStringLiteral("report takes one report or record file")
                              : QStringLiteral("%1 takes no arguments").arg(o.command));
    if (!Portless(o.command) && o.port.isEmpty())
        return Fail(failure, ExitCode::Usage, QStringLiteral("--port COMn is required"));
    // Equal means both flags or neither; exactly one must be given.
    if (restore && o.asFound == o.asLeft)
        return Fail(failure, ExitCode::Usage,
                    QStringLiteral("restore needs one of --as-found and --as-left"));
    const bool cycle = o.command == QLatin1String("cycle");
    if ((o.command == QLatin1String("verify") || cycle) &&
        (o.points.isEmpty() || o.tolerance.isEmpty()))
        return Fail(failure, ExitCode::Usage,
                    QStringLiteral("%1 needs --points and --tolerance").arg(o.command));
    // Nobody answers prompts in a cycle, so every reference must come from the controller.
    if (cycle && o.controller.isEmpty())
        return Fail(failure, ExitCode::Usage,
                    QStringLiteral("cycle runs unattended: it needs --controller"));
    // --adjust defaults to failed and only cycle may set it, so for every other command this
    // always passes.
    if (o.adjust != QLatin1String("failed") && o.adjust != QLatin1String("always"))
        return Fail(failure, ExitCode::Usage, QStringLiteral("--adjust takes failed or always"));
    return true;
}

} // namespace

// Help and version return before any command is looked for, so --help needs no command. The
// belonging check runs before the numbers, so ports --timeout x reports the foreign option rather
// than a bad number.
bool ParseCommandLine(const QStringList& words, CliOptions* o, Failure* failure) {
    QCommandLineParser parser;
    Describe(parser);
    if (!parser.parse(words))
        return Fail(failure, ExitCode::Usage, parser.errorText());
    o->help = parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"));
    o->version = parser.isSet(QStringLiteral("version"));
    if (o->help || o->version)
        return true;
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty() || !kCommands.contains(positional.constFirst()))
        return Fail(failure, ExitCode::Usage,
                    positional.isEmpty()
                        ? QStringLiteral("no command; see vesk-cli --help")
                        : QStringLiteral("unknown command %1").arg(positional.constFirst()));
    // The remaining positional words are the command's arguments, such as restore's record file.
    o->command = positional.takeFirst();
    o->arguments = positional;
    if (!CheckBelonging(parser, o->command, failure) || !ReadNumbers(parser, o, failure))
        return false;
    // Unset text options read as empty, or as their defaults for --profile and --adjust.
    // CheckArguments relies on empty meaning not given for --port, --points, --tolerance and
    // --controller.
    o->port = parser.value(QStringLiteral("port"));
    o->points = parser.value(QStringLiteral("points"));
    o->tolerance = parser.value(QStringLiteral("tolerance"));
    o->upDown = parser.isSet(QStringLiteral("up-down"));
    o->script = parser.value(QStringLiteral("script"));
    o->out = parser.value(QStringLiteral("out"));
    o->overwrite = parser.isSet(QStringLiteral("overwrite"));
    o->hysteresisTolerance = parser.value(QStringLiteral("hysteresis-tolerance"));
    o->controller = parser.value(QStringLiteral("controller"));
    o->profile = parser.value(QStringLiteral("profile"));
    o->asFound = parser.isSet(QStringLiteral("as-found"));
    o->asLeft = parser.isSet(QStringLiteral("as-left"));
    o->yes = parser.isSet(QStringLiteral("yes"));
    o->force = parser.isSet(QStringLiteral("force"));
    o->low = parser.value(QStringLiteral("low"));
    o->high = parser.value(QStringLiteral("high"));
    o->adjust = parser.value(QStringLiteral("adjust"));
    o->store = parser.value(QStringLiteral("store"));
    o->json = parser.isSet(QStringLiteral("json"));
    o->serial = parser.value(QStringLiteral("serial"));
    o->since = parser.value(QStringLiteral("since"));
    // This is audit's --verify flag, not the verify command.
    o->verifyTrail = parser.isSet(QStringLiteral("verify"));
    o->certificate = parser.value(QStringLiteral("certificate"));
    o->calibrated = parser.value(QStringLiteral("calibrated"));
    o->due = parser.value(QStringLiteral("due"));
    o->uncertainty = parser.value(QStringLiteral("uncertainty"));
    // Filled from --k, the coverage factor for refs add.
    o->coverage = parser.value(QStringLiteral("k"));
    o->approver = parser.value(QStringLiteral("approver"));
    // Runs last, since it reads the fields filled above.
    return CheckArguments(*o, failure);
}

// A fresh parser described the same way renders the help, with the exit code table appended after
// it.
QString HelpText() {
    QCommandLineParser parser;
    Describe(parser);
    // The parser names the program by the path it was started with.
    QString text = parser.helpText();
    // The program path at the start is replaced. Started as ./build/vesk-cli, the first line reads
    // "Usage: vesk-cli [options]".
    const QString shown = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
    if (text.startsWith(shown))
        text.replace(0, shown.size(), QStringLiteral("Usage: vesk-cli"));
    return text + QStringLiteral("\nExit codes:\n") + ExitCodeTable();
}
