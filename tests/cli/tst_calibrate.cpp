// vesk-cli calibrate against vesk-sim: the confirmation at a terminal, references typed for
// transducers in different units, and what happens after the write: the table read back, the
// record's outcome, a signal held until the tables are written, a gain nobody should write.
#include "CliProcess.h"
#include "SimProcess.h"

#include <QDirIterator>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <functional>

namespace {

constexpr int kFirstPort = 160;
constexpr int kControllerPort = 169;

// The controller's options that keep a point short.
const QStringList kQuick{"--samples",  "2",  "--settle",  "0",   "--stable-for", "0.3",
                         "--max-wait", "10", "--timeout", "300", "--repeats",    "0"};

struct Calibration {
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    CliResult result;

    Calibration() { environment.insert("XDG_DATA_HOME", data.path()); }
    QString Folder(int device) const {
        return data.filePath(
            QStringLiteral("vesk/calibrations/%1").arg(12345 + device, 8, 10, QChar('0')));
    }
    QStringList Records(int device) const {
        QStringList files;
        QDirIterator it(Folder(device), {"*.json"}, QDir::Files);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    QJsonObject Record(int device) const { return ReadJsonFile(Records(device).value(0)); }
};

QStringList WithController(const SimProcess& sim, int devices) {
    const QStringList ports = sim.Ports();
    return QStringList{"calibrate", "--port", ports[0] + "-" + ports[devices - 1], "--controller",
                       ports[devices]} +
           kQuick;
}

// Runs cli to its end; onErr sees each stderr line as it comes and may act on the run.
void Run(CliProcess& cli, Calibration* c,
         const std::function<void(CliProcess&, const QByteArray&)>& onErr = nullptr) {
    if (!cli.Start())
        return;
    for (QByteArray line = cli.ErrLine(); !line.isNull(); line = cli.ErrLine())
        if (onErr)
            onErr(cli, line);
    c->result = cli.Finish();
}

int Commits(SimProcess& sim, int device) {
    return sim.Dump(QStringLiteral("dev %1 dump").arg(device + 1).toLatin1())
        .value("commits")
        .toInt();
}

} // namespace

// What the test does once the write has begun.
enum class During { Nothing, RecordBlocked, Terminated };
Q_DECLARE_METATYPE(During)

class TestCalibrate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void confirmation_data();
    void confirmation();
    void typedReferencesInTheirUnits();
    void afterTheWrite_data();
    void afterTheWrite();
    void meterPrompts();

private:
    RuntimeFolder runtime_;
};

void TestCalibrate::initTestCase() {
#ifndef VESK_SIM_PATH
    QSKIP("vesk-sim is not built");
#endif
    QVERIFY(runtime_.Ensure());
}

// The question is answered at a terminal, by what is typed after it only.
void TestCalibrate::confirmation_data() {
    QTest::addColumn<QByteArray>("typedAhead");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("yes typed at the prompt")
        << QByteArray() << QByteArray("yes\n") << 0 << "written";
    QTest::newRow("yes typed ahead, no at the prompt")
        << QByteArray("yes\n") << QByteArray("no\n") << 10 << "abandoned";
}

void TestCalibrate::confirmation() {
    QFETCH(QByteArray, typedAhead);
    QFETCH(QByteArray, answer);
    QFETCH(int, exitCode);
    QFETCH(QString, outcome);
    SimProcess sim(kFirstPort, {"--devices", "1", "--gains", "0.01", "--controller",
                                QStringLiteral("COM%1").arg(kControllerPort), "--tau", "0"});
    QVERIFY(sim.Start());
    Terminal terminal;
    QVERIFY(terminal.IsOpen());
    Calibration c;
    CliProcess cli(WithController(sim, 1), c.environment);
    cli.InputFrom(terminal.Slave());
    QVERIFY(cli.Start());
    // Typed while the points are taken.
    terminal.Type(typedAhead);
    QVERIFY(cli.ErrUntil("Type yes to write these tables to 1 transducer(s): "));
    terminal.Type(answer);
    c.result = cli.Finish();
    QCOMPARE(c.result.exitCode, exitCode);
    QCOMPARE(Commits(sim, 0), exitCode == 0 ? 1 : 0);
    QCOMPARE(c.Record(0).value("outcome").toString(), outcome);
}

// A reference typed for transducers in kPa and in bar is the pressure both had: each gets it in
// its own unit, and each is corrected for its own gain.
void TestCalibrate::typedReferencesInTheirUnits() {
    SimProcess sim(kFirstPort, {"--devices", "2", "--units", "1,6", "--gains", "0.01,0.02"});
    QVERIFY(sim.Start());
    Calibration c;
    CliProcess cli({"calibrate", "--port", sim.Ports()[0] + "," + sim.Ports()[1], "--low", "250kPa",
                    "--high", "2250kPa", "--samples", "2", "--settle", "0", "--timeout", "300",
                    "--repeats", "0", "--yes"},
                   c.environment);
    Run(cli, &c, [&sim](CliProcess& run, const QByteArray& line) {
        for (const QByteArray& kPa : {QByteArray("250"), QByteArray("2250")})
            if (line.startsWith("point ") && line.contains(": set " + kPa + " ")) {
                sim.Command("pressure " + kPa);
                run.Write(kPa + "\n");
            }
    });
    QVERIFY2(c.result.exitCode == 0, c.result.err.constData());
    const double gains[] = {0.01, 0.02};
    const double factors[] = {1.0, 100.0}; // kPa per unit
    for (int d = 0; d < 2; ++d) {
        const QJsonObject record = c.Record(d);
        QCOMPARE(record.value("E2").toString().toDouble(), 2250.0 / factors[d]);
        QVERIFY2(std::fabs(record.value("S").toDouble() - (1.0 + gains[d])) < 1e-4,
                 qPrintable(QString::number(record.value("S").toDouble())));
        // After the write the transducer reads the pressure applied, in its unit.
        const double reading = sim.Dump(QStringLiteral("dev %1 dump").arg(d + 1).toLatin1())
                                   .value("reading")
                                   .toDouble();
        QVERIFY2(std::fabs(reading * factors[d] - 2250.0) < 0.05,
                 qPrintable(QString::number(reading)));
    }
}

// With a controller and --yes: what the write and its read-back come to.
void TestCalibrate::afterTheWrite_data() {
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QByteArray>("simCommand");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<During>("during");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("commits");
    QTest::addColumn<QString>("outcome"); // empty: no record
    const QStringList gain1{"--gains", "0.01"};
    const QStringList gain50{"--gains", "0.5"};
    QTest::newRow("the device forgets the rows")
        << gain1 << QByteArray("forget on") << QStringList{} << During::Nothing << 8
        << "row 1 of 10 reads back as" << 1 << "abandoned";
    QTest::newRow("the record's outcome cannot be written")
        << gain1 << QByteArray("delay 60") << QStringList{} << During::RecordBlocked << 9
        << "was not updated" << 1 << "";
    QTest::newRow("SIGTERM held until the table is written")
        << gain1 << QByteArray("delay 60") << QStringList{} << During::Terminated << 143
        << "they will be finished first" << 1 << "written";
    QTest::newRow("a gain of 1.5 is not drift")
        << gain50 << QByteArray() << QStringList{} << During::Nothing << 14 << "S = 1.5 is beyond"
        << 0 << "";
    QTest::newRow("a gain of 1.5 written with --force")
        << gain50 << QByteArray() << QStringList{"--force"} << During::Nothing << 0 << "written"
        << 1 << "written";
}

void TestCalibrate::afterTheWrite() {
    QFETCH(QStringList, simOptions);
    QFETCH(QByteArray, simCommand);
    QFETCH(QStringList, extra);
    QFETCH(During, during);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(int, commits);
    QFETCH(QString, outcome);
    SimProcess sim(kFirstPort,
                   QStringList{"--devices", "1", "--controller",
                               QStringLiteral("COM%1").arg(kControllerPort), "--tau", "0"} +
                       simOptions);
    QVERIFY(sim.Start());
    if (!simCommand.isEmpty())
        sim.Command(simCommand);
    Calibration c;
    CliProcess cli(WithController(sim, 1) + extra + QStringList{"--yes"}, c.environment);
    Run(cli, &c, [&](CliProcess& run, const QByteArray& line) {
        if (!line.startsWith("vesk-cli: writing "))
            return;
        if (during == During::Terminated)
            run.Terminate();
        if (during != During::RecordBlocked)
            return;
        // A file in the way stops anyone, root too.
        QVERIFY(QDir().rename(c.Folder(0), c.Folder(0) + ".moved"));
        QFile inTheWay(c.Folder(0));
        QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    });
    QCOMPARE(c.result.exitCode, exitCode);
    QVERIFY2(c.result.err.contains(message.toUtf8()), c.result.err.constData());
    QCOMPARE(Commits(sim, 0), commits);
    if (during == During::RecordBlocked)
        return;
    QCOMPARE(c.Records(0).size(), outcome.isEmpty() ? 0 : 1);
    if (!outcome.isEmpty())
        QCOMPARE(c.Record(0).value("outcome").toString(), outcome);
}

// A reference meter reads; the operator sets each pressure at the controller and presses Enter.
void TestCalibrate::meterPrompts() {
    SimProcess sim(kFirstPort, {"--devices", "1", "--gains", "0.01", "--controller",
                                QStringLiteral("COM%1").arg(kControllerPort), "--tau", "0"});
    QVERIFY(sim.Start());
    Calibration c;
    CliProcess cli(WithController(sim, 1) + QStringList{"--profile", "meter", "--yes"},
                   c.environment);
    Run(cli, &c, [&sim](CliProcess& run, const QByteArray& line) {
        for (const QByteArray& kPa : {QByteArray("250"), QByteArray("2250")})
            if (line.startsWith("point ") && line.contains(": set " + kPa + " ")) {
                sim.Command("controller set " + kPa);
                run.Write("\n");
            }
    });
    QVERIFY2(c.result.exitCode == 0, c.result.err.constData());
    QCOMPARE(Commits(sim, 0), 1);
    QCOMPARE(c.Record(0).value("outcome").toString(), QString("written"));
    // The meter was only read.
    QVERIFY(sim.Requests(sim.Ports().constLast()).filter("SOUR:PRES").isEmpty());
}

QTEST_GUILESS_MAIN(TestCalibrate)
#include "tst_calibrate.moc"
