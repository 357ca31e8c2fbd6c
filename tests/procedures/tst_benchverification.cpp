// The verification engine in-process against a simulated bench: four transducers with known
// errors behind a controller, two of which fail mid-run, with and without the way down.
#include "BenchVerification.h"
#include "Instrument.h"
#include "InstrumentProfile.h"
#include "SimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// SimProcess is given this first port. The tests use Ports()[i] for the transducers and
// Ports().constLast() for the controller, which is named to the simulator as COM190.
constexpr int kFirstPort = 180;
constexpr int kControllerPort = 190;

// Device 1 reads 1 % high, device 2 reads 2 kPa high; devices 3 and 4 fail after point 2.
const QStringList kBench{
    "--devices", "4",       "--gains",      "0.01,0,0,0",
    "--offsets", "0,2,0,0", "--controller", QStringLiteral("COM%1").arg(kControllerPort),
    "--tau",     "0"};

// Returns an empty object when the file cannot be opened or holds no JSON object, so later lookups
// give undefined values and the comparisons fail instead of crashing.
QJsonObject ReadJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The reading must hold for 400 ms, with a wait of at most 5 s. oneEndsTheOthersComplete finds the
// 400 ms in the report as stable_for_s 0.4.
StabilityCriteria Quick() {
    StabilityCriteria criteria;
    criteria.stableForMs = 400;
    criteria.maxWaitMs = 5000;
    return criteria;
}

// Members are destroyed in reverse order: bench goes before instrument, whose raw pointer
// SetInstrument handed it, and the simulator outlives both.
struct Bench {
    SimProcess sim{kFirstPort, kBench};
    QTemporaryDir folder;
    std::unique_ptr<Instrument> instrument;
    std::unique_ptr<BenchVerification> bench;

    // Any failing step returns false without its error text. The run uses points 0, 1000 and 2000,
    // tolerance 5, two samples per point, no settling and a 200 ms reply timeout. Each of the four
    // transducers reports to dev<n>.json in the temporary folder, and the instrument opens on the
    // controller's port.
    bool Start(bool upDown) {
        if (!sim.Start())
            return false;
        InstrumentProfile profile;
        QString error;
        if (!LoadInstrumentProfile(QStringLiteral("scpi"), &profile, &error))
            return false;
        instrument = std::make_unique<Instrument>(profile);
        if (!instrument->Open(sim.Ports().constLast(), &error))
            return false;
        VerifySettings s;
        s.pointsText = QStringLiteral("0,1000,2000");
        s.toleranceText = QStringLiteral("5");
        s.upDown = upDown;
        s.samples = 2;
        s.settleSeconds = 0;
        s.samplePeriodMs = 0;
        s.timeoutMs = 200;
        s.repeats = 0;
        if (!s.Parse(&error))
            return false;
        QList<BenchTransducer> transducers;
        for (int i = 0; i < 4; ++i)
            transducers.append(
                {sim.Ports()[i], folder.filePath(QStringLiteral("dev%1.json").arg(i + 1))});
        bench = std::make_unique<BenchVerification>(s, transducers, false);
        bench->SetInstrument(instrument.get(), sim.Ports().constLast(), Quick());
        return true;
    }
};

} // namespace

// Where a transducer's fault meets the bench.
enum class Phase { Opening, Stabilising, Sampling };
// Registered so Phase can be a QTest data column.
Q_DECLARE_METATYPE(Phase)

class TestBenchVerification : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void faultsStayLocal_data();
    void faultsStayLocal();
    void oneEndsTheOthersComplete_data();
    void oneEndsTheOthersComplete();
    void silentControllerEndsAll();
};

// Without VESK_SIM_PATH defined at build time, every test of this class is skipped.
void TestBenchVerification::initTestCase() {
#ifndef VESK_SIM_PATH
    QSKIP("vesk-sim is not built");
#endif
}

void TestBenchVerification::faultsStayLocal_data() {
    QTest::addColumn<bool>("upDown");
    QTest::newRow("given order") << false;
    QTest::newRow("up and down") << true;
}

void TestBenchVerification::faultsStayLocal() {
    QFETCH(bool, upDown);
    Bench b;
    QVERIFY(b.Start(upDown));
    // After the second point device 3 goes silent and device 4 answers a status.
    connect(b.bench.get(), &BenchVerification::pointDone, this, [&b](int i, int k) {
        // Fires on pointDone for device index 0 at point index 1, after the second point. Devices
        // 3 and 4 then fail in the third point, while 1 and 2 carry on.
        if (i == 0 && k == 1) {
            b.sim.Command("dev 3 silent on");
            b.sim.Command("dev 4 status 5");
        }
    });
    QSignalSpy finished(b.bench.get(), &BenchVerification::finished);
    b.bench->Start();
    QVERIFY(finished.wait(60000));

    // Up and down over 0, 1000, 2000 takes the top once: 0, 1000, 2000, 1000, 0, five points.
    const int points = upDown ? 5 : 3;
    const double gains[] = {0.01, 0, 0, 0};
    const double offsets[] = {0, 2, 0, 0};
    const SessionEnd ends[] = {SessionEnd::Complete, SessionEnd::Complete, SessionEnd::NoReply,
                               SessionEnd::DeviceStatus};
    for (int i = 0; i < 4; ++i) {
        const VerificationSession& s = b.bench->Session(i);
        QCOMPARE(s.End(), ends[i]);
        const VerifyRun& run = s.Run();
        const QJsonObject summary = ReadJson(s.ReportPath()).value("summary").toObject();
        QCOMPARE(summary.value("complete").toBool(), i < 2);
        // The silent and the refusing device were cut short in their third point.
        QCOMPARE(summary.value("points_measured").toInt(), i < 2 ? points : 2);
        if (i >= 2) {
            QCOMPARE(summary.value("verdict").toString(), QString("incomplete"));
            QVERIFY(!summary.value("incomplete_reason").toString().isEmpty());
            // The interrupted third point is kept as an incomplete result, so there are three
            // results but only two measured points.
            QCOMPARE(run.results.size(), 3);
            QVERIFY(!run.results.constLast().complete);
            continue;
        }
        QCOMPARE(run.results.size(), points);
        for (const PointResult& r : run.results) {
            // Device 1 at 2000 expects 0.01 · 2000 + 0 = 20, beyond the tolerance 5, so that point
            // fails. Device 2 expects 0 + 2 = 2 everywhere and passes. Hence only device 1 has
            // failed points.
            const double expected = gains[i] * r.reference + offsets[i];
            QVERIFY2(std::fabs(r.error - expected) < 1e-3,
                     qPrintable(
                         QString("device %1 at %2: %3").arg(i + 1).arg(r.reference).arg(r.error)));
            QCOMPARE(r.pass, std::fabs(expected) <= 5.0);
            QCOMPARE(r.referenceReadingsKpa.isEmpty(), false);
            // Only readings on the way down carry a hysteresis. The simulated devices read alike
            // both ways, so it stays near zero.
            QCOMPARE(bool(r.hysteresis), r.plan.direction == Direction::Down);
            if (r.hysteresis)
                QVERIFY(std::fabs(*r.hysteresis) < 1e-3);
        }
        QCOMPARE(run.Failed() > 0, i == 0);
    }
    // The controller is left off.
    QTRY_COMPARE(b.sim.Requests(b.sim.Ports().constLast()).filter("OUTP:STAT OFF").size(), 1);
    const QStringList controller = b.sim.Requests(b.sim.Ports().constLast());
    QVERIFY(controller.indexOf(QRegularExpression(".*OUTP:STAT OFF.*")) >
            controller.lastIndexOf(QRegularExpression(".*SOUR:PRES.*")));
}

// Three phases for each of devices 1 to 3 give nine rows.
void TestBenchVerification::oneEndsTheOthersComplete_data() {
    QTest::addColumn<int>("failing");
    QTest::addColumn<Phase>("phase");
    const struct {
        const char* name;
        Phase phase;
    } phases[] = {{"its report cannot be created", Phase::Opening},
                  {"unplugged while the controller settles", Phase::Stabilising},
                  {"unplugged while sampled", Phase::Sampling}};
    for (const auto& phase : phases)
        for (int failing : {0, 1, 2})
            QTest::addRow("device %d %s", failing + 1, phase.name) << failing << phase.phase;
}

// Three transducers, one of which ends at the second point (or before the first): the other two
// take every planned point exactly once and the run ends with the controller off.
void TestBenchVerification::oneEndsTheOthersComplete() {
    QFETCH(int, failing);
    QFETCH(Phase, phase);
    SimProcess sim(kFirstPort, {"--devices", "3", "--controller",
                                QStringLiteral("COM%1").arg(kControllerPort), "--tau", "0"});
    QVERIFY(sim.Start());
    InstrumentProfile profile;
    QString error;
    QVERIFY2(LoadInstrumentProfile(QStringLiteral("scpi"), &profile, &error), qPrintable(error));
    Instrument instrument(profile);
    QVERIFY2(instrument.Open(sim.Ports().constLast(), &error), qPrintable(error));
    VerifySettings s;
    s.pointsText = QStringLiteral("1000,2000");
    s.toleranceText = QStringLiteral("5");
    s.samples = 2;
    s.settleSeconds = 0;
    s.samplePeriodMs = 0;
    s.timeoutMs = 200;
    s.repeats = 0;
    QVERIFY(s.Parse(&error));
    QTemporaryDir folder;
    // A plain file named "file" blocks the path file/dev.json. In the Opening phase the failing
    // device's report therefore cannot be created.
    QFile inTheWay(folder.filePath(QStringLiteral("file")));
    QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    QList<BenchTransducer> transducers;
    for (int i = 0; i < 3; ++i)
        transducers.append(
            {sim.Ports()[i], folder.filePath(phase == Phase::Opening && i == failing
                                                 ? QStringLiteral("file/dev.json")
                                                 : QStringLiteral("dev%1.json").arg(i + 1))});
    BenchVerification bench(s, transducers, false);
    bench.SetInstrument(&instrument, sim.Ports().constLast(), Quick());
    const QByteArray unplug = QStringLiteral("dev %1 unplug").arg(failing + 1).toLatin1();
    QJsonObject beforeThePoints; // a report as it is before the first point
    connect(&bench, &BenchVerification::pointStarted, this, [&](int k) {
        if (k == 1)
            beforeThePoints = ReadJson(bench.Session(failing == 0 ? 1 : 0).ReportPath());
        // Stabilising unplugs the device as pointStarted reports 2, while the controller settles.
        // Sampling unplugs it when sampleTaken reports k == 1 for the failing device.
        if (k == 2 && phase == Phase::Stabilising)
            sim.Command(unplug);
    });
    connect(&bench, &BenchVerification::sampleTaken, this, [&](int i, int k) {
        if (k == 1 && i == failing && phase == Phase::Sampling)
            sim.Command(unplug);
    });
    QSignalSpy ready(&bench, &BenchVerification::ready);
    QSignalSpy finished(&bench, &BenchVerification::finished);
    bench.Start();
    QVERIFY(finished.wait(30000));
    // ready must come exactly once, even when a device ends early.
    QCOMPARE(ready.count(), 1);
    // The instrument and how it is judged are in the report from its creation on.
    const QJsonObject recorded = beforeThePoints.value("instrument").toObject();
    // The identity and profile file come from the instrument, and stable_for_s comes from
    // Quick()'s 400 ms.
    QCOMPARE(recorded.value("identity").toString(), QString("vesk-sim,pressure controller,0,1.0"));
    QVERIFY(recorded.value("profile_file").toString().endsWith("scpi.ini"));
    QCOMPARE(beforeThePoints.value("options")
                 .toObject()
                 .value("stability")
                 .toObject()
                 .value("stable_for_s"),
             QJsonValue(0.4));
    // LeftSafe is checked against the simulator's own state, where the controller output must be
    // off.
    QVERIFY(bench.LeftSafe());
    QCOMPARE(sim.Dump().value("controller").toObject().value("output").toBool(), false);
    for (int i = 0; i < 3; ++i) {
        const VerificationSession& session = bench.Session(i);
        const VerifyRun& run = session.Run();
        if (i == failing) {
            // A report that cannot be created ends with FileError; an unplugged port ends with
            // PortUnavailable.
            QCOMPARE(session.End(),
                     phase == Phase::Opening ? SessionEnd::FileError : SessionEnd::PortUnavailable);
            continue;
        }
        QCOMPARE(session.End(), SessionEnd::Complete);
        // The other devices take each planned point once, in plan order, with the two samples
        // asked for, and their reports hold both points.
        QCOMPARE(run.results.size(), run.plan.size());
        for (int k = 0; k < run.plan.size(); ++k) {
            QVERIFY(run.results[k].complete);
            QCOMPARE(run.results[k].plan.nominal, run.plan[k].nominal);
            QCOMPARE(run.results[k].samples.size(), 2);
        }
        const QJsonObject report = ReadJson(session.ReportPath());
        QCOMPARE(report.value("summary").toObject().value("complete").toBool(), true);
        QCOMPARE(report.value("points").toArray().size(), 2);
    }
}

// The controller stops answering after device index 0's first point. Every session then ends with
// InstrumentFault, and its report holds that one point.
void TestBenchVerification::silentControllerEndsAll() {
    Bench b;
    QVERIFY(b.Start(false));
    connect(b.bench.get(), &BenchVerification::pointDone, this, [&b](int i, int k) {
        if (i == 0 && k == 0)
            b.sim.Command("controller silent on");
    });
    QSignalSpy finished(b.bench.get(), &BenchVerification::finished);
    b.bench->Start();
    QVERIFY(finished.wait(30000));
    for (int i = 0; i < 4; ++i) {
        const VerificationSession& s = b.bench->Session(i);
        QCOMPARE(s.End(), SessionEnd::InstrumentFault);
        const QJsonObject report = ReadJson(s.ReportPath());
        QCOMPARE(report.value("summary").toObject().value("complete").toBool(), false);
        QCOMPARE(report.value("points").toArray().size(), 1);
        QCOMPARE(report.value("instrument").toObject().value("port").toString(),
                 b.sim.Ports().constLast());
    }
    // stop was tried, and asked after, although nothing answers any more: the bench may still
    // be under pressure, and says so.
    QVERIFY(!b.bench->LeftSafe());
    QVERIFY2(b.bench->SafetyDetail().contains("OUTP:STAT?"), qPrintable(b.bench->SafetyDetail()));
    const QStringList asked = b.sim.Requests(b.sim.Ports().constLast());
    // Exactly kSafeAttempts switch-off requests are sent, and the last request is the status
    // query.
    QCOMPARE(asked.filter("OUTP:STAT OFF").size(), Instrument::kSafeAttempts);
    QVERIFY(asked.constLast().contains("OUTP:STAT?"));
}

QTEST_GUILESS_MAIN(TestBenchVerification)
#include "tst_benchverification.moc"
