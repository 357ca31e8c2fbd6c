// vesk-sim as a child process, talked to through its pseudo-terminal with plain POSIX calls:
// the independent client check of the simulator.
#include "Protocol.h"
#include "RawLine.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

// Runs vesk-sim as a child process for each test and plays the client on the pseudo-terminal it
// announces, comparing every byte that comes back. Sim drives the child: its first stdout line
// names the link, stdin takes commands, and Dump reads one JSON line back. Port opens the link
// that Link builds under linkDir_, and Frame, Request, Reply and Raw build the bytes to send or
// expect. initTestCase must run first, since the child inherits the runtime folder it sets. Each
// test uses its own port name.
QByteArray Frame(char kind, int address, const QByteArray& body) {
    std::uint8_t buf[600];
    const int len = BuildFrame(kind, address, body.constData(), buf, sizeof buf);
    return QByteArray(reinterpret_cast<const char*>(buf), len);
}
// A client frame; 241 is the address the simulator answers when started without --address, as the
// "type" row shows.
QByteArray Request(const QByteArray& body, int address = 241) {
    return Frame(':', address, body);
}
QByteArray Reply(const QByteArray& body, int address = 241) {
    return Frame('!', address, body);
}
// A frame spelled out in full: the byte 0xFF, the given text and a closing CR.
QByteArray Raw(const char* text) {
    return QByteArray(1, char(0xFF)) + text + '\r';
}

// The client end of the line; frames end with CR.
class Port : public RawLine {
public:
    using RawLine::RawLine;
    // Everything that arrives until `frames` CRs are in, or until waitMs has passed.
    QByteArray Read(int frames, int waitMs = 5000) { return ReadUntil('\r', frames, waitMs); }
};

class Sim {
public:
    // Terminates, then kills after 5 s, so a stuck simulator cannot outlive the test.
    ~Sim() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
        }
    }
    // True only if the process started and printed a non-empty first line within ReadLine's 5 s,
    // kept in `line`; badOptions relies on a simulator that exits on bad options returning false
    // here.
    bool Start(const QString& port, const QStringList& args) {
#ifdef VESK_SIM_PATH
        process.start(VESK_SIM_PATH, QStringList{"--port", port} + args);
#endif
        if (!process.waitForStarted())
            return false;
        line = ReadLine();
        return !line.isEmpty();
    }
    // waitForReadyRead may return after part of a line, so canReadLine is checked again each
    // round; on timeout readLine gives whatever is buffered, possibly nothing.
    QByteArray ReadLine(int waitMs = 5000) {
        QDeadlineTimer deadline(waitMs);
        while (!process.canReadLine() && process.waitForReadyRead(int(deadline.remainingTime())))
            ;
        return process.readLine().trimmed();
    }
    // Reads no reply; callers that need the command applied follow it with Dump.
    void Command(const QByteArray& command) {
        process.write(command + '\n');
        process.waitForBytesWritten();
    }
    // The parameters; also proves that every command sent before has been applied.
    QJsonObject Dump() {
        Command("dump");
        // A line that is not a JSON object gives an empty object, which the tests check with
        // isEmpty.
        return QJsonDocument::fromJson(ReadLine()).object();
    }

    QProcess process;
    QByteArray line; // the first line printed
};

} // namespace

class TestSimProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void publishesLink();
    void exchanges_data();
    void exchanges();
    void writesAndDump();
    void logLines();
    void unplugReplug();
    void clientReopens();
    void stops_data();
    void stops();
    void badOptions_data();
    void badOptions();

private:
    QString Link(const QString& port) const { return linkDir_ + "/" + port; }

    std::unique_ptr<QTemporaryDir> runtime_;
    QString linkDir_;
};

// QSKIP ends the whole test case when the simulator path is not compiled in.
void TestSimProgram::initTestCase() {
#ifndef VESK_SIM_PATH
    QSKIP("vesk-sim is not built");
#endif
    // the simulator and this test must agree on the port folder; never use a shared one
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // runtime_ keeps the temporary folder alive for every test, and exporting the variable
        // makes both QStandardPaths here and the child process resolve the same runtime folder.
        runtime_ = std::make_unique<QTemporaryDir>();
        QVERIFY(runtime_->isValid());
        // The folder is made owner-only, as a runtime folder is.
        QFile::setPermissions(runtime_->path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
    }
    linkDir_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/vesk-ports";
}

// The first line must be "COM220 -> /dev/pts/N", and the link must point to that device.
void TestSimProgram::publishesLink() {
    Sim sim;
    QVERIFY(sim.Start("COM220", {}));
    const QRegularExpressionMatch m =
        QRegularExpression("^COM220 -> (/dev/pts/\\d+)$").match(QString(sim.line));
    QVERIFY2(m.hasMatch(), sim.line.constData());
    const QFileInfo link(Link("COM220"));
    QVERIFY(link.isSymLink());
    QCOMPARE(link.symLinkTarget(), m.captured(1));
    // nothing else was printed: the next line is the dump
    QCOMPARE(sim.Dump()["type"].toInt(), 43);
}

// Three groups of rows: default options, command-line options, and stdin commands applied before
// the request; an empty expected value means the client must receive nothing.
void TestSimProgram::exchanges_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected"); // every byte the client receives
    auto row = [](const char* name, const QStringList& args, const QByteArrayList& commands,
                  const QByteArray& request, const QByteArray& expected) {
        QTest::newRow(name) << args << commands << request << expected;
    };
    const QByteArray type = Raw(":241;0;12191");
    const QByteArray type43 = Raw("!241;43;47720");
    const QByteArray nothing;

    row("value", {"--pressure", "12.345"}, {}, Raw(":241;1;0;892"), Raw("!241;12.345;40572"));
    row("type", {}, {}, type, type43);
    row("read serial", {}, {}, Raw(":241;37;00008B;4090"), Reply("39300000"));
    row("address 0", {}, {}, Request("0", 0), type43);
    // Frames for another address and frames with a wrong checksum must get no reply at all.
    row("foreign address", {}, {}, Request("0", 7), nothing);
    row("bad checksum", {}, {}, Raw(":241;0;12190"), nothing);
    // Without the earlier write to 000024 that writesAndDump and unplugReplug send first, this
    // write is refused with $4.
    row("write before access", {}, {}, Request("38;00000E;0A"), Raw("!241;$4;20331"));

    row("--type 13", {"--type", "13"}, {}, type, Reply("13"));
    row("--address", {"--address", "17"}, {}, Request("0", 0), Reply("43", 17));
    row("--unit", {"--unit", "6", "--pressure", "250"}, {}, Request("1;0"), Reply("2.500"));
    row("--range", {"--range", "-100:700"}, {}, Request("37;00004C"), Reply("0000C8C2"));
    row("--gain --offset", {"--gain", "0.5", "--offset", "1", "--pressure=10"}, {}, Request("1;0"),
        Reply("16.000"));
    row("--serial", {"--serial", "1"}, {}, Request("37;00008B"), Reply("01000000"));
    row("--version", {"--version", "2.0b"}, {}, Request("37;00001C"), Reply("322E3062"));
    row("--line-rate", {"--line-rate"}, {}, type, type43);

    row("pressure", {}, {"pressure 50.5"}, Request("1;0"), Reply("50.500"));
    row("type command", {}, {"type 13"}, type, Reply("13"));
    row("status", {}, {"status 5"}, type, Reply("$5"));
    // Expected differs from type43 only in its last field, so the reply arrives with a wrong
    // checksum instead of not at all.
    row("corrupt", {}, {"corrupt 1"}, type, Raw("!241;43;47721"));
    row("drop", {}, {"drop 1"}, type, nothing);
    row("silent", {}, {"silent on"}, type, nothing);
    row("silent off", {}, {"silent on", "silent off"}, type, type43);
    // With echo the client first gets its own request back, so two CRs are expected.
    row("echo", {}, {"echo on"}, type, type + type43);
    row("split", {}, {"split on"}, type, type43);
    row("delay", {}, {"delay 100"}, type, type43);
    row("line rate, echo, split", {"--line-rate"}, {"echo on", "split on"}, type, type + type43);
    // Each rejected command leaves the defaults, so the reply is still type43.
    row("bad commands ignored", {}, {"bogus", "pressure x", "status 300", "type 42"}, type, type43);
}

// Commands go in before the port is opened, and Dump proves they were applied.
void TestSimProgram::exchanges() {
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    Sim sim;
    QVERIFY(sim.Start("COM221", args));
    for (const QByteArray& command : commands)
        sim.Command(command);
    QVERIFY(!sim.Dump().isEmpty());
    Port port(Link("COM221"));
    QVERIFY(port.isOpen());
    QVERIFY(port.Write(request));
    // Reads as many frames as expected holds CRs: the echo row has two. For silence it waits for
    // one frame but only 500 ms, so any byte at all fails the comparison.
    const int frames = expected.isEmpty() ? 1 : int(expected.count('\r'));
    QCOMPARE(port.Read(frames, expected.isEmpty() ? 500 : 5000), expected);
}

// Writes stay pending until "255;P3" commits them. The dump shows coefficient row 1 unchanged,
// still 0.0, while pending is true, then the new values, one commit and no pending change after.
void TestSimProgram::writesAndDump() {
    Sim sim;
    QVERIFY(sim.Start("COM222", {}));
    Port port(Link("COM222"));
    const QByteArray ok = Reply("$0");
    auto ask = [&](const QByteArray& body) {
        port.Write(Request(body));
        return port.Read(1);
    };
    // This write grants access for the later writes, as the "write before access" row shows.
    QCOMPARE(ask("38;000024;C3A9"), ok);
    QCOMPARE(ask("38;00000E;0A"), ok);
    QCOMPARE(ask("38;000071;0000803F000000400000404000000000000000000000C03F"), ok);
    QJsonObject dump = sim.Dump();
    QCOMPARE(dump["averaging"].toInt(), 10);
    QCOMPARE(dump["pending"].toBool(), true);
    QCOMPARE(dump["coef"].toArray()[1].toArray()[0].toDouble(), 0.0);

    QCOMPARE(ask("255;P3"), ok);
    dump = sim.Dump();
    QCOMPARE(dump["pending"].toBool(), false);
    QCOMPARE(dump["commits"].toInt(), 1);
    QCOMPARE(dump["coef"].toArray()[1].toArray(), (QJsonArray{1, 2, 3, 0, 0, 1.5}));
}

// The first request differs from the second only in its checksum field and gets no reply, so
// Read(1) returns only the reply to the second. The log still records both requests with "> " and
// the reply with "< ".
void TestSimProgram::logLines() {
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");
    Sim sim;
    QVERIFY(sim.Start("COM223", {"--pressure", "12.345", "--log", log}));
    Port port(Link("COM223"));
    port.Write(Raw(":241;1;0;893") + Raw(":241;1;0;892"));
    QCOMPARE(port.Read(1), Raw("!241;12.345;40572"));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("> :241;1;0;893\n> :241;1;0;892\n< !241;12.345;40572\n"));
}

void TestSimProgram::unplugReplug() {
    Sim sim;
    QVERIFY(sim.Start("COM224", {}));
    const QString link = Link("COM224");
    Port before(link);
    before.Write(Request("38;000024;C3A9"));
    QCOMPARE(before.Read(1), Reply("$0"));

    sim.Command("unplug");
    // unplug is applied after Command returns, so the link's removal is polled.
    QTRY_VERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(before.Broken());

    sim.Command("replug");
    // replug announces the new device on stdout, in the same form as the first line.
    const QByteArray line = sim.ReadLine();
    QVERIFY2(line.startsWith("COM224 -> /dev/pts/"), line.constData());
    // mid(10) skips "COM224 -> ", which is ten characters, leaving the device path.
    QCOMPARE(QFileInfo(link).symLinkTarget(), QString(line.mid(10)));
    Port after(link);
    after.Write(Request("0"));
    QCOMPARE(after.Read(1), Reply("43"));
    // access does not survive the replug
    after.Write(Request("38;00000E;0A"));
    QCOMPARE(after.Read(1), Reply("$4"));
}

// The second client closes before the reply, delayed by 100 ms, is sent. After 1 s the third
// client must get only its own reply, so that unread reply was dropped and not handed to the next
// client.
void TestSimProgram::clientReopens() {
    Sim sim;
    QVERIFY(sim.Start("COM225", {}));
    const QString link = Link("COM225");
    {
        Port first(link);
        first.Write(Request("0"));
        QCOMPARE(first.Read(1), Reply("43"));
    }
    // the line still works after the client let go, and what nobody read is gone
    sim.Command("delay 100");
    QVERIFY(!sim.Dump().isEmpty());
    {
        Port second(link);
        second.Write(Request("1;0"));
    }
    QThread::msleep(1000);
    Port third(link);
    third.Write(Request("0"));
    QCOMPARE(third.Read(1), Reply("43"));
}

// Input modes: "pipe" leaves stdin open, "ended" closes our end of it, and "closed" closes the
// child's stdin before exec.
void TestSimProgram::stops_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("input");
    QTest::newRow("quit") << QString("quit") << QString("pipe");
    QTest::newRow("SIGTERM") << QString("SIGTERM") << QString("pipe");
    QTest::newRow("SIGINT") << QString("SIGINT") << QString("pipe");
    QTest::newRow("end of input, then SIGTERM") << QString("SIGTERM") << QString("ended");
    QTest::newRow("started without stdin, then SIGTERM") << QString("SIGTERM") << QString("closed");
}

void TestSimProgram::stops() {
    QFETCH(QString, how);
    QFETCH(QString, input);
    Sim sim;
    // The modifier runs in the child after fork and before exec.
    if (input == "closed")
        sim.process.setChildProcessModifier([] { ::close(STDIN_FILENO); });
    QVERIFY(sim.Start("COM226", {}));
    if (input == "ended") {
        sim.process.closeWriteChannel();
        QThread::msleep(300); // let it see the end of input
    }
    {
        Port port(Link("COM226"));
        port.Write(Request("0"));
        QCOMPARE(port.Read(1), Reply("43"));
    }
    if (how == "quit")
        sim.Command("quit");
    else
        ::kill(pid_t(sim.process.processId()), how == "SIGINT" ? SIGINT : SIGTERM);
    // Every way of stopping must end in a normal exit with code 0 and the link removed.
    QVERIFY(sim.process.waitForFinished(5000));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    QVERIFY(!QFileInfo(Link("COM226")).isSymLink());
}

void TestSimProgram::badOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("type") << QStringList{"--type", "42"};
    QTest::newRow("unit") << QStringList{"--unit", "8"};
    QTest::newRow("address") << QStringList{"--address", "256"};
    QTest::newRow("range") << QStringList{"--range", "5"};
    QTest::newRow("noise") << QStringList{"--noise", "-1"};
    QTest::newRow("comma decimal") << QStringList{"--pressure", "1,5"};
    QTest::newRow("missing value") << QStringList{"--pressure"};
    QTest::newRow("port name") << QStringList{"--port", "ttyS0"};
    QTest::newRow("unknown option") << QStringList{"--baud", "9600"};
    QTest::newRow("no devices") << QStringList{"--devices", "0"};
    QTest::newRow("gains for another count") << QStringList{"--devices", "3", "--gains", "0,1"};
    QTest::newRow("offsets not numbers") << QStringList{"--offsets", "1,,2"};
    QTest::newRow("controller on a transducer's port")
        << QStringList{"--devices", "2", "--controller", "COM228"};
    QTest::newRow("pressure beside a controller")
        << QStringList{"--controller", "COM229", "--pressure", "5"};
    QTest::newRow("negative tau") << QStringList{"--controller", "COM229", "--tau", "-1"};
}

// Start fails because no first line is printed. The process may still be exiting, hence the wait,
// and it must leave exit code 2 and no link.
void TestSimProgram::badOptions() {
    QFETCH(QStringList, args);
    Sim sim;
    QVERIFY(!sim.Start("COM227", args));
    QVERIFY(sim.process.state() == QProcess::NotRunning || sim.process.waitForFinished(5000));
    QCOMPARE(sim.process.exitCode(), 2);
    QVERIFY(!QFileInfo(Link("COM227")).isSymLink());
}

QTEST_GUILESS_MAIN(TestSimProgram)
#include "tst_simprogram.moc"
