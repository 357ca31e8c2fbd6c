// vesk-cli cycle on a simulated bench of four transducers behind a controller: the ones that
// fail as found are adjusted and pass as left, the good one is left alone, every file carries
// the session id and a record takes its table back; a transducer's fault is its own.
#include "CliProcess.h"
#include "SimProcess.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

// kFirstPort is given to the simulator for the transducers, and the controller gets its own COM
// name; kSpanKpa is the span the as-left limit is taken from.
constexpr int kFirstPort = 172;
constexpr int kControllerPort = 179;
constexpr double kSpanKpa = 2500.0;

// Walks folder and all its subfolders. The sorted list gives a fixed order, and the test takes the
// last of each serial's reports as the as-left one.
QStringList Files(const QString& folder, const QString& pattern) {
    QStringList files;
    QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Holds one run's result with its own temporary data folder. XDG_DATA_HOME is pointed at data, so
// reports, records and protocols land under data/vesk, where the finders below look, and they go
// away when Cycle is destroyed.
struct Cycle {
    CliResult result;
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    QStringList Reports() const { return Files(data.path() + "/vesk/verifications", "*.json"); }
    QStringList Records() const { return Files(data.path() + "/vesk/calibrations", "*.json"); }
    QStringList Protocols() const { return Files(data.path() + "/vesk/verifications", "*.pdf"); }
};

// cycle with the controller, unattended and quick.
QStringList CycleArgs(const QString& ports, const QString& controller, const QString& points,
                      const QString& timeoutMs) {
    return {"cycle",   "--port",       ports,   "--controller", controller, "--points",
            points,    "--tolerance",  "0.05%", "--samples",    "2",        "--settle",
            "0",       "--stable-for", "0.5",   "--max-wait",   "10",       "--timeout",
            timeoutMs, "--repeats",    "0",     "--yes"};
}

// Runs cycle on the four transducers; onErr sees every stderr line as it comes.
void RunCycle(SimProcess& sim, Cycle* cycle, const QString& timeoutMs,
              const std::function<void(const QByteArray&)>& onErr = nullptr) {
    // The simulator's first four ports are the transducers and the fifth is the controller; the
    // transducers are passed as one range, first-last.
    const QStringList ports = sim.Ports();
    cycle->environment.insert("XDG_DATA_HOME", cycle->data.path());
    CliProcess cli(CycleArgs(ports[0] + "-" + ports[3], ports[4], "0,1000,2000", timeoutMs),
                   cycle->environment);
    if (!cli.Start())
        return;
    // Reading stderr until ErrLine gives a null array lets onErr act while the cycle runs, for
    // example to silence a device mid-write; Finish then collects the rest.
    if (onErr)
        for (QByteArray line = cli.ErrLine(); !line.isNull(); line = cli.ErrLine())
            onErr(line);
    cycle->result = cli.Finish();
}

// Serial(0) is 00012345 and Serial(3) is 00012348: the transducers are expected to report 12345
// plus their index, padded to eight digits.
QString Serial(int device) {
    return QStringLiteral("%1").arg(12345 + device, 8, 10, QChar('0'));
}

} // namespace

class TestCycle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void adjustsTheFailedOnly();
    void faultsStayLocal();
    void lostFiles_data();
    void lostFiles();

private:
    RuntimeFolder runtime_;
};

void TestCycle::initTestCase() {
#ifndef VESK_SIM_PATH
    QSKIP("vesk-sim is not built");
#endif
    QVERIFY(runtime_.Ensure());
}

// With gains 0.01, 0, -0.005 and 0.02, only the second transducer, with gain 0, is expected to
// pass as found and be left unwritten. The other three fail, are adjusted, and pass as left.
void TestCycle::adjustsTheFailedOnly() {
    SimProcess sim(kFirstPort, {"--devices", "4", "--gains", "0.01,0,-0.005,0.02", "--controller",
                                QStringLiteral("COM%1").arg(kControllerPort), "--tau", "0"});
    QVERIFY(sim.Start());
    Cycle cycle;
    RunCycle(sim, &cycle, "300");
    QVERIFY2(cycle.result.exitCode == 0, cycle.result.err.constData());

    const QString out = QString::fromUtf8(cycle.result.out);
    // The session id from stdout's 'session ...' line must then appear in every report and record.
    const QString session =
        QRegularExpression("^session (\\S+)$", QRegularExpression::MultilineOption)
            .match(out)
            .captured(1);
    QVERIFY(!session.isEmpty());
    // Each summary row is port, serial and three results; ' +' allows any run of spaces between
    // columns.
    for (int d = 0; d < 4; ++d) {
        const QString row =
            QStringLiteral("%1 +%2 +%3")
                .arg(sim.Ports()[d], Serial(d), d == 1 ? "pass +no +pass" : "FAIL +yes +pass");
        QVERIFY2(out.contains(QRegularExpression(row)), qPrintable(out));
    }

    // As found and as left of each transducer, one session.
    QCOMPARE(cycle.Reports().size(), 8);
    for (int d = 0; d < 4; ++d) {
        const QStringList reports = cycle.Reports().filter("/" + Serial(d) + "/");
        QCOMPARE(reports.size(), 2);
        for (const QString& path : reports)
            QCOMPARE(ReadJsonFile(path).value("session_id").toString(), session);
        // The later one is as left: within 0.01 % of the span.
        const QJsonObject asLeft = ReadJsonFile(reports.constLast());
        for (const QJsonValue& point : asLeft.value("points").toArray())
            QVERIFY(std::fabs(point.toObject().value("error").toDouble()) <= 1e-4 * kSpanKpa);
    }
    const QStringList records = cycle.Records();
    // One record per written transducer and none for the one that passed; every transducer still
    // gets a protocol.
    QCOMPARE(records.size(), 3);
    QVERIFY(records.filter("/" + Serial(1) + "/").isEmpty());
    QCOMPARE(cycle.Protocols().size(), 4);
    for (const QString& path : records) {
        const QJsonObject record = ReadJsonFile(path);
        QCOMPARE(record.value("session_id").toString(), session);
        QCOMPARE(record.value("kind").toString(), QString("calibration"));
        QCOMPARE(record.value("outcome").toString(), QString("written"));
        QCOMPARE(record.value("instrument").toObject().value("port").toString(),
                 sim.Ports().constLast());
    }

    // A record takes its device back to the table it held.
    const QString first = records.filter("/" + Serial(0) + "/").constFirst();
    // restore with --as-found must put back the table the device held before the cycle wrote it.
    const CliResult restored = RunCli(
        {"restore", first, "--port", sim.Ports()[0], "--as-found", "--yes"}, {}, cycle.environment);
    QVERIFY2(restored.exitCode == 0, restored.err.constData());
    CoefTable asFound{};
    RecordError error;
    QVERIFY(CoefTableFromJson(ReadJsonFile(first).value("as_found"), "as_found", &asFound, &error));
    // 'dev 1' is the simulator's first device, the one on Ports()[0] that was just restored.
    QVERIFY(SameTable(SimProcess::TableOf(sim.Dump("dev 1 dump")), asFound));
}

// Two faults in one cycle: the first transducer is silent from the start, and the third is
// silenced once a write begins. Each fault is reported against its own port, the second and fourth
// transducers finish, and the exit code is non-zero.
void TestCycle::faultsStayLocal() {
    SimProcess sim(kFirstPort,
                   {"--devices", "4", "--gains", "0.01,0,-0.005,0.02", "--controller",
                    QStringLiteral("COM%1").arg(kControllerPort), "--tau", "0", "--line-rate"});
    QVERIFY(sim.Start());
    sim.Command("dev 1 silent on");
    Cycle cycle;
    // Fires on every 'writing' line. The test expects the first such line to be the third
    // transducer's, since the first never answers and the second needs no write, so that write
    // stops partway.
    RunCycle(sim, &cycle, "2000", [&sim](const QByteArray& line) {
        if (line.startsWith("vesk-cli: writing "))
            sim.Command("dev 3 silent on");
    });
    QVERIFY(cycle.result.exitCode != 0);
    const QString err = QString::fromUtf8(cycle.result.err);
    const QString out = QString::fromUtf8(cycle.result.out);
    QVERIFY2(err.contains(sim.Ports()[0] + ": ") && err.contains("no reply"), qPrintable(err));
    QVERIFY2(err.contains(QRegularExpression(sim.Ports()[2] + ": write stopped at ")),
             qPrintable(err));
    // The other two went all the way.
    QVERIFY2(
        out.contains(QRegularExpression(sim.Ports()[1] + " +" + Serial(1) + " +pass +no +pass")),
        qPrintable(out));
    QVERIFY2(
        out.contains(QRegularExpression(sim.Ports()[3] + " +" + Serial(3) + " +FAIL +yes +pass")),
        qPrintable(out));
    const QStringList records = cycle.Records();
    // Two records: the fourth transducer's, and the third's with outcome 'abandoned'; the silent
    // first reached no write.
    QCOMPARE(records.size(), 2);
    QCOMPARE(ReadJsonFile(records.filter("/" + Serial(2) + "/").constFirst())
                 .value("outcome")
                 .toString(),
             QString("abandoned"));
}

// A file of the cycle that did not reach the disk is named, the cycle ends 9, and only files
// that are there are listed.
void TestCycle::lostFiles_data() {
    QTest::addColumn<bool>("reportLost");
    QTest::addColumn<QString>("message");
    // reportLost blocks the transducer's report folder; otherwise a renderer writes an empty
    // protocol. message is the start of the text naming the lost file.
    QTest::newRow("the as-left report") << true << "the as-left report ";
    QTest::newRow("a renderer that writes nothing") << false << "the protocol ";
}

void TestCycle::lostFiles() {
    QFETCH(bool, reportLost);
    QFETCH(QString, message);
    SimProcess sim(kFirstPort, {"--devices", "1", "--gains", "0.01", "--controller",
                                QStringLiteral("COM%1").arg(kControllerPort), "--tau", "0"});
    QVERIFY(sim.Start());
    Cycle cycle;
    // Set here because this test drives the CLI itself, so it can watch stderr and, in one row,
    // swap its program.
    cycle.environment.insert("XDG_DATA_HOME", cycle.data.path());
    const QString reports = cycle.data.filePath("vesk/verifications/" + Serial(0));
    CliProcess cli(CycleArgs(sim.Ports()[0], sim.Ports()[1], "0,2000", "300"), cycle.environment);
    QTemporaryDir install;
    if (!reportLost) {
        // vesk-cli finds its renderer beside itself: this one ends well and writes nothing.
        QVERIFY(QDir(install.path()).mkpath("bin") && QDir(install.path()).mkpath("protocols"));
        QVERIFY(QFile::copy(CliPath(), install.filePath("bin/vesk-cli")));
        QFile::setPermissions(install.filePath("bin/vesk-cli"), QFile::permissions(CliPath()));
        QFile renderer(install.filePath("protocols/vesk-render"));
        QVERIFY(renderer.open(QIODevice::WriteOnly));
        // The script truncates its second argument and exits 0, so rendering succeeds yet leaves
        // an empty file.
        renderer.write("#!/bin/sh\n: > \"$2\"\n");
        renderer.close();
        renderer.setPermissions(renderer.permissions() | QFile::ExeOwner);
        cli.SetProgram(install.filePath("bin/vesk-cli"));
    }
    QVERIFY(cli.Start());
    for (QByteArray line = cli.ErrLine(); !line.isNull(); line = cli.ErrLine())
        if (reportLost && line.startsWith("as-left point 1/")) {
            // The as-left report exists; a file in the way of its folder stops every later save.
            QVERIFY(QDir().rename(reports, reports + ".moved"));
            // The file is created as a plain file where the folder was; it is closed when inTheWay
            // leaves scope and stays on disk.
            QFile inTheWay(reports);
            QVERIFY(inTheWay.open(QIODevice::WriteOnly));
        }
    cycle.result = cli.Finish();
    QCOMPARE(cycle.result.exitCode, 9);
    const QString err = QString::fromUtf8(cycle.result.err);
    const QString out = QString::fromUtf8(cycle.result.out);
    QVERIFY2(err.contains(sim.Ports()[0] + ": " + message), qPrintable(err));
    // No protocol is listed in either row: in one it was never saved, in the other it came out
    // empty.
    QVERIFY2(!out.contains("protocol:"), qPrintable(out));
    QCOMPARE(out.contains("as-left report:"), !reportLost);
    // In the blocked row the as-found report moved away with its folder, so neither report is
    // listed; with the empty renderer both are.
    QVERIFY2(out.contains("as-found report:") == !reportLost, qPrintable(out));
}

QTEST_GUILESS_MAIN(TestCycle)
#include "tst_cycle.moc"
