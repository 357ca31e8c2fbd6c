// vesk-cli's commands against the simulator: what each prints, and how each failure ends.
#include "CliProcess.h"
#include "SimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Each slot group uses its own COM number, so no slot reaches another slot's simulator. No
// simulator in this file is started on kUnusedPort, so it stands for a port that is absent.
constexpr int kInfoPort = 150;
constexpr int kReadPort = 151;
constexpr int kPortsPort = 152;
constexpr int kFailPort = 153;
constexpr int kUnplugPort = 154;
constexpr int kUnusedPort = 169;

// Builds the pair of arguments that picks a port: Port(150) gives --port COM150.
QStringList Port(int port) {
    return {QStringLiteral("--port"), QStringLiteral("COM%1").arg(port)};
}

// Short time-outs keep the no-reply cases quick.
const QStringList kQuick{QStringLiteral("--timeout"), QStringLiteral("300"),
                         QStringLiteral("--repeats"), QStringLiteral("0")};

// Matches one CSV row of read: a UTC time stamp with milliseconds and a final Z, then the value in
// capture 1 and the unit in capture 2. Either capture may be empty, and the unit runs to the end
// of the line.
const QRegularExpression kReadingLine(
    QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z,([^,]*),(.*)$"));

} // namespace

// Slots that talk to a device start their own simulator and run vesk-cli as a child process; each
// _data slot feeds rows to the slot of the same name.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void helpAndVersion_data();
    void helpAndVersion();
    void exitTablesAgree();
    void info_data();
    void info();
    void coef();
    void read_data();
    void read();
    void readWithoutReply();
    void readUntilInterrupted();
    void ports();
    void failures_data();
    void failures();
    void outputLost_data();
    void outputLost();
    void unpluggedDuringHold();
    void noWidgetModules();

private:
    RuntimeFolder runtime_;
};

// When the simulator is not built, QSKIP here skips the whole case before the runtime folder is
// touched.
void TestCli::initTestCase() {
#ifndef VESK_SIM_PATH
    QSKIP("vesk-sim is not built");
#endif
    QVERIFY(runtime_.Ensure());
}

// Each row names one option and text fragments that must each appear in stdout; their order and
// positions are not checked.
void TestCli::helpAndVersion_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("help") << "--help"
                          << QStringList{"ports", "restore RECORD.json", "--tolerance",
                                         "Exit codes:", "130  interrupted"};
    QTest::newRow("help-all") << "--help-all"
                              << QStringList{"Usage: vesk-cli [options]", "11   restore",
                                             "12   restore", "143  ended by SIGTERM"};
    QTest::newRow("version") << "--version" << QStringList{"vesk-cli 1.6\n"};
}

void TestCli::helpAndVersion() {
    QFETCH(QString, option);
    QFETCH(QStringList, expected);
    // No port and no simulator are given, so each option must succeed without a device.
    const CliResult result = RunCli({option});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    for (const QString& text : expected)
        QVERIFY2(result.out.contains(text.toUtf8()), qPrintable(text));
}

namespace {

using ExitTable = QMap<int, QSet<QString>>;

// Each code of a table with the commands its text names.
ExitTable Commands(const QList<std::pair<int, QString>>& entries) {
    // Command words a table may name. \b keeps a word inside a longer one from counting, so
    // 'reading' is not read, and the case-insensitive match with toLower below makes Read and read
    // one entry.
    static const QRegularExpression word(
        QStringLiteral(
            "\\b(ports|info|read|coef|verify|restore|calibrate|cycle|report|refs|history|due|audit|"
            "store|certificate)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    ExitTable table;
    for (const auto& [code, text] : entries) {
        // table[code] creates the entry even when its text names no command, so a code with only a
        // meaning must still be in every table. A code given twice merges its commands into one
        // set.
        QSet<QString>& commands = table[code];
        for (auto it = word.globalMatch(text); it.hasNext();)
            commands << it.next().captured(1).toLower();
    }
    return table;
}

// Every match of start gives one entry: capture 1 as the code, and capture 2 with whitespace runs
// and newlines folded into single spaces, so a meaning wrapped over lines becomes one text.
QList<std::pair<int, QString>> Entries(const QString& text, const QRegularExpression& start) {
    QList<std::pair<int, QString>> entries;
    for (auto it = start.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        entries.append({m.captured(1).toInt(), m.captured(2).simplified()});
    }
    return entries;
}

// A file that cannot be opened gives an empty string; that leaves an empty table, which fails the
// comparison with --help instead of stopping the test.
QString SourceFile(const QString& name) {
    QFile file(QStringLiteral(VESK_SOURCE_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// --help, the README and the manual page list the same exit codes for the same commands.
void TestCli::exitTablesAgree() {
    const QString help = QString::fromUtf8(RunCli({"--help"}).out).section("Exit codes:\n", 1);
    // An entry starts on a line of two spaces and a code; later lines indented by seven spaces are
    // its continuation and join the same entry.
    const ExitTable fromHelp =
        Commands(Entries(help, QRegularExpression("^  (\\d+) +((?:.+\n?)(?:^       .+\n?)*)",
                                                  QRegularExpression::MultilineOption)));
    // The README table runs from its header row to the first blank line; its separator row holds
    // no digits and is not matched.
    const QString readme =
        SourceFile("README.md").section("| exit | meaning |", 1).section("\n\n", 0, 0);
    const ExitTable fromReadme =
        Commands(Entries(readme, QRegularExpression("^\\| (\\d+) \\| (.+) \\|$",
                                                    QRegularExpression::MultilineOption)));
    // The EXIT STATUS section ends at the next .SH. Each entry is a .TP line, then a .B line with
    // the code, then text lines up to the next line that begins with a dot.
    const QString man =
        SourceFile("doc/man/vesk-cli.1").section(".SH EXIT STATUS", 1).section("\n.SH ", 0, 0);
    const ExitTable fromMan =
        Commands(Entries(man, QRegularExpression("^\\.TP\n\\.B (\\d+)\n((?:[^.].*\n?)+)",
                                                 QRegularExpression::MultilineOption)));
    // Two empty tables would compare equal, so this lower bound on the codes found in --help
    // guards against a parse that found little or nothing.
    QVERIFY(fromHelp.size() >= 20);
    // QMap equality compares codes and command sets, not wording: every source must list the same
    // codes, each naming the same commands.
    QCOMPARE(fromReadme, fromHelp);
    QCOMPARE(fromMan, fromHelp);
}

void TestCli::info_data() {
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QJsonObject>("expected");
    QTest::newRow("defaults")
        << QStringList{}
        << QJsonObject{{"type", "43"},       {"address", 241},     {"serial", "00012345"},
                       {"version", "1.05"},  {"range_low_kpa", 0}, {"range_high_kpa", 2500},
                       {"range_low", 0},     {"range_high", 2500}, {"unit", 1},
                       {"unit_name", "кПа"}, {"averaging", 1},     {"decimals", 3},
                       {"unit_lang", 1},     {"buzzer", 100}};
    // A range of 0:1000 kPa in unit 6 is expected as range_high 10 while range_high_kpa stays
    // 1000. Serial 777 is expected as 00000777, padded to eight digits.
    QTest::newRow("bar, other identity")
        << QStringList{"--unit", "6",         "--range", "0:1000",    "--serial",
                       "777",    "--version", "2.01",    "--address", "17"}
        << QJsonObject{{"type", "43"},       {"address", 17},      {"serial", "00000777"},
                       {"version", "2.01"},  {"range_low_kpa", 0}, {"range_high_kpa", 1000},
                       {"range_low", 0},     {"range_high", 10},   {"unit", 6},
                       {"unit_name", "бар"}, {"averaging", 1},     {"decimals", 3},
                       {"unit_lang", 1},     {"buzzer", 100}};
    // A type 13 device is expected to yield only type and address, with no range, unit or other
    // keys.
    QTest::newRow("measurement only")
        << QStringList{"--type", "13"} << QJsonObject{{"type", "13"}, {"address", 241}};
}

void TestCli::info() {
    QFETCH(QStringList, simOptions);
    QFETCH(QJsonObject, expected);
    SimProcess sim(kInfoPort, simOptions);
    QVERIFY(sim.Start());
    const CliResult result = RunCli(QStringList{"info"} + Port(kInfoPort));
    QCOMPARE(result.exitCode, 0);
    // Output that is not a JSON object parses to an empty object and fails here. The comparison
    // covers the whole object, so an extra or a missing key also fails.
    QCOMPARE(QJsonDocument::fromJson(result.out).object(), expected);
}

void TestCli::coef() {
    SimProcess sim(kInfoPort);
    QVERIFY(sim.Start());
    const CliResult result = RunCli(QStringList{"coef"} + Port(kInfoPort));
    QCOMPARE(result.exitCode, 0);
    const QJsonObject table = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(table.value("numbers").toArray(), sim.Dump().value("coef").toArray());
    const QJsonArray hex = table.value("hex").toArray();
    // Ten rows of 48 hex digits, 24 bytes each; every row after the first is expected to be all
    // zeros.
    QCOMPARE(hex.size(), 10);
    QCOMPARE(hex[0].toString(), QString("000000000000803F00000000000000000000000000000000"));
    for (int i = 1; i < 10; ++i)
        QCOMPARE(hex[i].toString(), QString(48, QLatin1Char('0')));
}

// An empty count leaves --count off and expects one reading. value and unit are the fields every
// row must carry, and an empty unit means the unit field must be empty.
void TestCli::read_data() {
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    QTest::newRow("three in kPa") << QStringList{"--pressure", "101.325"} << "3"
                                  << "101.325"
                                  << "кПа";
    // 250 kPa in unit 6 is expected as 2.500, the same 100-to-1 ratio as the range in info_data,
    // with three decimals.
    QTest::newRow("one by default, in bar")
        << QStringList{"--pressure", "250", "--unit", "6"} << QString() << "2.500"
        << "бар";
    QTest::newRow("measurement only: no unit")
        << QStringList{"--type", "13", "--pressure", "5"} << "2"
        << "5.000" << QString();
}

void TestCli::read() {
    QFETCH(QStringList, simOptions);
    QFETCH(QString, count);
    QFETCH(QString, value);
    QFETCH(QString, unit);
    SimProcess sim(kReadPort, simOptions);
    QVERIFY(sim.Start());
    QStringList args = QStringList{"read", "--interval", "0"} + Port(kReadPort);
    if (!count.isEmpty())
        args << "--count" << count;
    const CliResult result = RunCli(args);
    QCOMPARE(result.exitCode, 0);
    const QList<QByteArray> lines = result.OutLines();
    // One header line plus one line per reading: count 3 gives 4 lines, and no count gives 2.
    QCOMPARE(lines.size(), 1 + (count.isEmpty() ? 1 : count.toInt()));
    QCOMPARE(lines[0], QByteArray("utc_time,value,unit"));
    for (int i = 1; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = kReadingLine.match(QString::fromUtf8(lines[i]));
        QVERIFY2(m.hasMatch(), lines[i].constData());
        QCOMPARE(m.captured(1), value);
        QCOMPARE(m.captured(2), unit);
    }
}

// The run is read line by line as it goes: the first reading is answered, the second is asked
// while the simulator is silent, and the third after it answers again. --interval 1 leaves time
// for each simulator command to land between two requests.
void TestCli::readWithoutReply() {
    SimProcess sim(kReadPort, {"--pressure", "7"});
    QVERIFY(sim.Start());
    CliProcess cli(QStringList{"read", "--count", "3", "--interval", "1"} + Port(kReadPort) +
                   kQuick);
    QVERIFY(cli.Start());
    QCOMPARE(cli.OutLine(), QByteArray("utc_time,value,unit"));
    QVERIFY(cli.OutLine().contains(",7.000,"));
    sim.Command("silent on");
    // A reading with no reply still prints its row: an empty value field, then the unit.
    QVERIFY(cli.OutLine().endsWith(",,кПа"));
    sim.Command("silent off");
    QVERIFY(cli.OutLine().contains(",7.000,"));
    const CliResult result = cli.Finish();
    QCOMPARE(result.exitCode, 0);
    // A missed reading does not change the exit code; it is counted in the summary on stderr,
    // apart from the CSV on stdout.
    QVERIFY2(result.err.contains("3 reading(s), 1 without a reply"), result.err.constData());
}

// --count 0 reads until stopped. Once the header and two rows have come, the CLI is interrupted
// and must still end 0 with whole rows and a summary.
void TestCli::readUntilInterrupted() {
    SimProcess sim(kReadPort);
    QVERIFY(sim.Start());
    CliProcess cli(QStringList{"read", "--count", "0", "--interval", "0.2"} + Port(kReadPort));
    QVERIFY(cli.Start());
    for (int i = 0; i < 3; ++i)
        QVERIFY(!cli.OutLine().isEmpty());
    cli.Interrupt();
    const CliResult result = cli.Finish();
    QCOMPARE(result.exitCode, 0);
    // A final newline shows the interrupt did not cut a row in half.
    QVERIFY(result.out.endsWith('\n'));
    const QList<QByteArray> lines = result.OutLines();
    for (int i = 1; i < lines.size(); ++i)
        QVERIFY2(kReadingLine.match(QString::fromUtf8(lines[i])).hasMatch(), lines[i].constData());
    // lines.size() - 1 leaves out the header, so the summary must count exactly the rows printed.
    QVERIFY(result.err.contains(QByteArray::number(lines.size() - 1) + " reading(s), 0 without"));
}

// ports takes no port option. It must list the simulator's port as its name, a tab, and the
// resolved path of its entry under XDG_RUNTIME_DIR/vesk-ports.
void TestCli::ports() {
    SimProcess sim(kPortsPort);
    QVERIFY(sim.Start());
    const CliResult result = RunCli({"ports"});
    QCOMPARE(result.exitCode, 0);
    // canonicalFilePath resolves links and is empty when the entry does not exist, so the next
    // check fails if the simulator made no entry there.
    const QString path =
        QFileInfo(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR"))
                      .filePath(QStringLiteral("vesk-ports/COM%1").arg(kPortsPort)))
            .canonicalFilePath();
    QVERIFY(!path.isEmpty());
    QVERIFY2(
        result.OutLines().contains(QStringLiteral("COM%1\t%2").arg(kPortsPort).arg(path).toUtf8()),
        result.out.constData());
}

// Each row gives the CLI arguments, the simulator's start options, an optional command sent to the
// simulator before the run, the exit code and a fragment of the stderr line. Usage errors end 2,
// an unavailable port 3, no reply 4, a device status 5, and a missing table 6.
void TestCli::failures_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QByteArray>("simCommand");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QStringList port = Port(kFailPort);
    const QStringList none;
    QTest::newRow("no command") << QStringList{} << none << QByteArray() << 2 << "no command";
    QTest::newRow("unknown command")
        << QStringList{"status"} << none << QByteArray() << 2 << "unknown command status";
    QTest::newRow("no port") << QStringList{"info"} << none << QByteArray() << 2
                             << "--port COMn is required";
    QTest::newRow("not a port name") << QStringList{"info", "--port", "/dev/ttyS0"} << none
                                     << QByteArray() << 2 << "not a port name";
    QTest::newRow("option of another command")
        << QStringList{"info", "--count", "2"} + port << none << QByteArray() << 2
        << "--count is not an option of info";
    QTest::newRow("bad number") << QStringList{"read", "--count", "-1"} + port << none
                                << QByteArray() << 2 << "--count takes a whole number";
    QTest::newRow("unknown option")
        << QStringList{"info", "--colour"} + port << none << QByteArray() << 2 << "colour";
    QTest::newRow("port unavailable")
        << QStringList{"info", "--port", QStringLiteral("COM%1").arg(kUnusedPort)} << none
        << QByteArray() << 3 << "the port is not available";
    QTest::newRow("no reply") << QStringList{"info"} + port + kQuick << none
                              << QByteArray("silent on") << 4 << "no reply from the device";
    // The simulator is told to answer with status 5; the expected line carries that code and the
    // device's text for it.
    QTest::newRow("device status") << QStringList{"info"} + port << none << QByteArray("status 5")
                                   << 5 << "device status 5: Ошибка доступа.";
    QTest::newRow("no table") << QStringList{"coef"} + port << QStringList{"--type", "13"}
                              << QByteArray() << 6 << "has no settings or coefficient table";
    // Nobody would be there to set the pressure: refused before any port is opened.
    QTest::newRow("cycle with a meter")
        << QStringList{"cycle",     "--controller", QStringLiteral("COM%1").arg(kUnusedPort),
                       "--profile", "meter",        "--points",
                       "0",         "--tolerance",  "1"} +
               port
        << none << QByteArray() << 2 << "the profile meter cannot set the pressure";
}

void TestCli::failures() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, simOptions);
    QFETCH(QByteArray, simCommand);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    SimProcess sim(kFailPort, simOptions);
    QVERIFY(sim.Start());
    if (!simCommand.isEmpty())
        sim.Command(simCommand);
    const CliResult result = RunCli(args);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    // No partial result may reach stdout on any failure.
    QVERIFY(result.out.isEmpty());
    // One line, named after the program.
    QVERIFY2(result.err.startsWith("vesk-cli: ") && result.err.count('\n') == 1,
             result.err.constData());
    QVERIFY2(QString::fromUtf8(result.err).contains(message), result.err.constData());
}

void TestCli::outputLost_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("read") << QStringList{"read", "--count", "2", "--interval", "0"};
    QTest::newRow("coef") << QStringList{"coef"};
    QTest::newRow("info") << QStringList{"info"};
}

void TestCli::outputLost() {
    QFETCH(QStringList, args);
    SimProcess sim(kFailPort);
    QVERIFY(sim.Start());
    QProcess cli;
    // Every write to /dev/full fails with no space left, so each command's output is lost. The
    // file has to be set before start for QProcess to use it.
    cli.setStandardOutputFile(QStringLiteral("/dev/full"));
    cli.start(QStringLiteral(VESK_CLI_PATH), args + Port(kFailPort));
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 9);
    const QByteArray err = cli.readAllStandardError();
    QVERIFY2(err.contains("standard output cannot be written"), err.constData());
    // read must not go on to print its reading summary once its output is lost.
    QVERIFY2(!err.contains("reading(s)"), err.constData());
}

// With the port removed while the CLI waits, the run must end by itself with 4 and 'no reply',
// rather than hang or end with another code.
void TestCli::unpluggedDuringHold() {
    SimProcess sim(kUnplugPort);
    QVERIFY(sim.Start());
    // The type request goes unanswered and is repeated; the port goes while the repeat is held.
    sim.Command("delay 1100 1");
    CliProcess cli(QStringList{"read"} + Port(kUnplugPort));
    QVERIFY(cli.Start());
    QTest::qWait(1600);
    sim.Command("unplug");
    // Finish is called after the unplug, so finished holds only if the CLI ends by itself once its
    // port is gone.
    const CliResult result = cli.Finish();
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 4);
    QVERIFY2(result.err.contains("no reply"), result.err.constData());
}

// ldd lists the shared libraries the binary loads; requiring libQt6Core keeps an empty or failed
// listing from passing.
void TestCli::noWidgetModules() {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(VESK_CLI_PATH)});
    // When ldd cannot be started at all, the slot is skipped rather than failed.
    if (!ldd.waitForStarted())
        QSKIP("ldd is not installed");
    QVERIFY(ldd.waitForFinished());
    const QByteArray libraries = ldd.readAllStandardOutput();
    QVERIFY2(libraries.contains("libQt6Core.so"), libraries.constData());
    for (const char* module : {"libQt6Widgets", "libQt6Gui", "libQt6PrintSupport"})
        QVERIFY2(!libraries.contains(module), module);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
