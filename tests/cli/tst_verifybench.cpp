// vesk-cli verify on a simulated bench: three transducers behind a controller, no keystroke; a
// transducer's fault ends its own report, the controller's ends them all.
#include "CliProcess.h"
#include "SimProcess.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

constexpr int kFirstPort = 192;
constexpr int kControllerPort = 199;

struct BenchRun {
    CliResult result;
    QList<QJsonObject> reports; // by serial, first device first
};

// Runs verify on the three transducers; atPoint runs when stderr announces point k (1-based).
BenchRun Verify(SimProcess& sim, const std::function<void(int k)>& atPoint) {
    QTemporaryDir folder;
    const QStringList ports = sim.Ports();
    CliProcess cli({"verify",
                    "--port",
                    ports[0] + "-" + ports[2],
                    "--controller",
                    ports[3],
                    "--points",
                    "0,1000,2000",
                    "--tolerance",
                    "0.5%",
                    "--samples",
                    "2",
                    "--settle",
                    "0",
                    "--stable-for",
                    "0.5",
                    "--max-wait",
                    "10",
                    "--timeout",
                    "300",
                    "--repeats",
                    "0",
                    "--out",
                    folder.path()});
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
    QCOMPARE(run.result.exitCode, 13);
    for (const QJsonObject& report : run.reports) {
        QCOMPARE(Summary(report).value("complete").toBool(), false);
        QVERIFY(Summary(report).value("incomplete_reason").toString().contains("reference"));
    }
    sim.Command("controller silent off");
    QVERIFY(!sim.Requests(sim.Ports().constLast()).filter("OUTP:STAT OFF").isEmpty());
}

QTEST_GUILESS_MAIN(TestVerifyBench)
#include "tst_verifybench.moc"
