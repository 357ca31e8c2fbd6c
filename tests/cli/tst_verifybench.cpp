// vesk-cli verify on a simulated bench: three transducers behind a controller, no keystroke; a
// transducer's fault ends its own report, the controller's ends them all.
#include "CliProcess.h"
#include "SimProcess.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <unistd.h>

namespace {

constexpr int kFirstPort = 192;
constexpr int kControllerPort = 199;

struct BenchRun {
    CliResult result;
    QList<QJsonObject> reports; // by serial, first device first
};

// verify with the controller, quick: the points stable after half a second, no settling.
QStringList VerifyArgs(const QString& ports, const QString& controller, const QString& points,
                       const QString& samples, const QTemporaryDir& folder) {
    return {"verify", "--port",       ports,  "--controller", controller,   "--points",
            points,   "--tolerance",  "0.5%", "--samples",    samples,      "--settle",
            "0",      "--stable-for", "0.5",  "--max-wait",   "10",         "--timeout",
            "300",    "--repeats",    "0",    "--out",        folder.path()};
}

// Runs verify on the three transducers; atPoint runs when stderr announces point k (1-based).
BenchRun Verify(SimProcess& sim, const std::function<void(int k)>& atPoint) {
    QTemporaryDir folder;
    const QStringList ports = sim.Ports();
    CliProcess cli(VerifyArgs(ports[0] + "-" + ports[2], ports[3], "0,1000,2000", "2", folder));
    BenchRun run;
    if (!cli.Start())
        return run;
    for (QByteArray line = cli.ErrLine(); !line.isNull(); line = cli.ErrLine())
        if (line.startsWith("point ") && atPoint)
            atPoint(line.mid(6, line.indexOf('/') - 6).toInt());
    run.result = cli.Finish();
    for (int serial = 12345; serial < 12348; ++serial)
        run.reports << ReadJsonFile(
            folder.filePath(QStringLiteral("%1.json").arg(serial, 8, 10, QChar('0'))));
    return run;
}

QJsonObject Summary(const QJsonObject& report) {
    return report.value("summary").toObject();
}

} // namespace

class TestVerifyBench : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void silentTransducerEndsOnlyItsOwn();
    void silentControllerEndsAll();
    void safeEnd_data();
    void safeEnd();

private:
    RuntimeFolder runtime_;
};

void TestVerifyBench::initTestCase() {
#ifndef VESK_SIM_PATH
    QSKIP("vesk-sim is not built");
#endif
    QVERIFY(runtime_.Ensure());
}

void TestVerifyBench::silentTransducerEndsOnlyItsOwn() {
    SimProcess sim(kFirstPort, {"--devices", "3", "--gains", "0.01,0,-0.002", "--controller",
                                QStringLiteral("COM%1").arg(kControllerPort), "--tau", "0"});
    QVERIFY(sim.Start());
    const BenchRun run = Verify(sim, [&sim](int k) {
        if (k == 2)
            sim.Command("dev 2 silent on");
    });
    QCOMPARE(run.result.exitCode, 4);
    const double gains[] = {0.01, 0, -0.002};
    for (int i = 0; i < 3; ++i) {
        const QJsonArray points = run.reports[i].value("points").toArray();
        QCOMPARE(Summary(run.reports[i]).value("complete").toBool(), i != 1);
        QCOMPARE(points.size(), i == 1 ? 2 : 3);
        if (i == 1) {
            QVERIFY(
                Summary(run.reports[i]).value("incomplete_reason").toString().contains("no reply"));
            continue;
        }
        for (const QJsonValue& value : points) {
            const QJsonObject p = value.toObject();
            QVERIFY(std::fabs(p.value("error").toDouble() -
                              gains[i] * p.value("reference").toDouble()) < 1e-3);
        }
        QCOMPARE(Summary(run.reports[i]).value("verdict").toString(),
                 QString(i == 0 ? "fail" : "pass"));
    }
    // The summary names each transducer with its verdict.
    const QString out = QString::fromUtf8(run.result.out);
    QVERIFY(out.contains(QRegularExpression("COM192 +00012345 +20\\.000 кПа +0\\.800 +FAIL")));
    QVERIFY(out.contains(QRegularExpression("COM193 +00012346 .*incomplete: ")));
    QVERIFY(out.contains(QRegularExpression("COM194 +00012347 .* pass")));
}

void TestVerifyBench::silentControllerEndsAll() {
    SimProcess sim(kFirstPort, {"--devices", "3", "--controller",
                                QStringLiteral("COM%1").arg(kControllerPort), "--tau", "0"});
    QVERIFY(sim.Start());
    const BenchRun run = Verify(sim, [&sim](int k) {
        if (k == 2)
            sim.Command("controller silent on");
    });
    // Nothing confirms the stop: the bench may still be under pressure, and the end says so.
    QCOMPARE(run.result.exitCode, 15);
    QVERIFY2(run.result.err.endsWith("VENT IT BY HAND\n"), run.result.err.constData());
    QVERIFY(run.result.err.contains("the reference instrument") ||
            run.result.err.contains("no reply to"));
    for (const QJsonObject& report : run.reports) {
        QCOMPARE(Summary(report).value("complete").toBool(), false);
        QVERIFY(Summary(report).value("incomplete_reason").toString().contains("reference"));
    }
    QVERIFY(!sim.Requests(sim.Ports().constLast()).filter("OUTP:STAT OFF").isEmpty());
}

// However a run ends, the controller is stopped and seen stopped before the program ends, or
// the program says in capitals that it is not and exits 15. Standard input is a terminal.
void TestVerifyBench::safeEnd_data() {
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("outputOff");
    QTest::newRow("SIGINT twice") << QByteArray("SIGINT") << 130 << true;
    QTest::newRow("SIGTERM twice") << QByteArray("SIGTERM") << 143 << true;
    QTest::newRow("SIGHUP twice") << QByteArray("SIGHUP") << 129 << true;
    QTest::newRow("SIGQUIT") << QByteArray("SIGQUIT") << 131 << true;
    QTest::newRow("standard error closed") << QByteArray("close stderr") << 141 << true;
    QTest::newRow("controller silent") << QByteArray("controller silent on") << 15 << false;
    QTest::newRow("controller unplugged") << QByteArray("controller unplug") << 15 << false;
}

void TestVerifyBench::safeEnd() {
    QFETCH(QByteArray, event);
    QFETCH(int, exitCode);
    QFETCH(bool, outputOff);
    SimProcess sim(kFirstPort, {"--devices", "2", "--controller",
                                QStringLiteral("COM%1").arg(kControllerPort), "--tau", "0"});
    QVERIFY(sim.Start());
    const QStringList ports = sim.Ports();
    QTemporaryDir folder;
    Terminal terminal;
    QVERIFY(terminal.IsOpen());
    CliProcess cli(VerifyArgs(ports[0] + "," + ports[1], ports[2], "1000,2000", "3", folder));
    cli.InputFrom(terminal.Slave());
    // Standard error to a pipe of the test's own, which it can close.
    int errPipe[2] = {-1, -1};
    const bool closesErr = event == "close stderr";
    if (closesErr) {
        QVERIFY(::pipe2(errPipe, O_CLOEXEC) == 0);
        cli.ErrTo(errPipe[1]);
    }
    QVERIFY(cli.Start());
    if (closesErr) {
        ::close(errPipe[1]);
        QTRY_VERIFY(!sim.Requests(ports[2]).filter("SENS:PRES?").isEmpty());
    } else {
        QByteArray line;
        while (!(line = cli.ErrLine()).isNull() && !line.startsWith("point 1/2: reference at")) {
        }
        QVERIFY(!line.isNull());
    }
    // The first point is being taken, the controller's output is on.
    const std::map<QByteArray, int> numbers{
        {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
    if (numbers.count(event)) {
        // A second one, while the controller is being stopped, is only noted.
        cli.Signal(numbers.at(event));
        QByteArray note;
        while (!(note = cli.ErrLine()).isNull() &&
               !note.contains("the controller is stopped first")) {
        }
        QVERIFY(!note.isNull());
        if (event != "SIGQUIT")
            cli.Signal(numbers.at(event));
    } else if (closesErr) {
        ::close(errPipe[0]);
    } else {
        sim.Command(event);
    }
    const CliResult result = cli.Finish();
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(sim.Dump().value("controller").toObject().value("output").toBool(), !outputOff);
    if (!outputOff)
        QVERIFY2(result.err.endsWith("WARNING: THE BENCH MAY STILL BE UNDER PRESSURE (" +
                                     ports[2].toUpper().toLatin1() +
                                     " DID NOT CONFIRM ITS OUTPUT OFF): VENT IT BY HAND\n"),
                 result.err.constData());
    else
        QVERIFY2(!result.err.contains("UNDER PRESSURE"), result.err.constData());
    // Every report tells how far its run got.
    for (int serial = 12345; serial < 12347; ++serial) {
        const QJsonObject report =
            ReadJsonFile(folder.filePath(QStringLiteral("%1.json").arg(serial, 8, 10, QChar('0'))));
        QCOMPARE(Summary(report).value("complete").toBool(), false);
    }
}

QTEST_GUILESS_MAIN(TestVerifyBench)
#include "tst_verifybench.moc"
