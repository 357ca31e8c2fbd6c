// vesk-cli verify against the simulator, with the test at the prompts: it sets the simulator's
// pressure for each point and types the reference, as an operator at the bench would.
#include "CliProcess.h"
#include "SimProcess.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Simulator ports handed to SimProcess; kBrokenPort and kRefusedPort are each used by more than
// one test, and those tests run one after another.
constexpr int kVerdictPort = 155;
constexpr int kHysteresisPort = 156;
constexpr int kBrokenPort = 157;
constexpr int kScriptPort = 158;
constexpr int kRefusedPort = 159;
constexpr int kKilledPort = 170;

using Doubles = QList<double>;

// Matches the stderr line that announces a point. For example, "point 2/3: " gives captures 2 and
// 3; only the first is read, as a 1-based index.
const QRegularExpression kPoint(QStringLiteral("^point (\\d+)/(\\d+): "));

// What one run leaves behind: the process result, the parsed report, and the report's "points"
// array pulled out so tests can index it directly.
struct Outcome {
    CliResult result;
    QJsonObject report;
    QJsonArray points;
};

// At each point: the simulator gets pressures[k] kPa and, where vesk-cli prompts, the answer
// answers[k] (a missing one is Enter); atPoint runs before the answer.
Outcome Verify(SimProcess& sim, const QStringList& args, const Doubles& pressures,
               const QStringList& answers = {},
               const std::function<void(int k)>& atPoint = nullptr) {
    // The report lives in a temporary folder that is removed when Verify returns, so it is read
    // into the Outcome before then.
    QTemporaryDir folder;
    const QString report = folder.filePath(QStringLiteral("report.json"));
    CliProcess cli(QStringList{"verify", "--port", sim.PortName(), "--out", report} + args);
    // A failed start yields a default Outcome with no report and an empty points array.
    if (!cli.Start())
        return {};
    for (QByteArray line = cli.ErrLine(); !line.isNull(); line = cli.ErrLine()) {
        const QRegularExpressionMatch m = kPoint.match(QString::fromUtf8(line));
        if (!m.hasMatch())
            continue;
        // Point 1 maps to k = 0; a point past the end of pressures leaves the simulator at
        // whatever pressure it last had.
        const int k = m.captured(1).toInt() - 1;
        if (k < pressures.size())
            sim.Command("pressure " + QByteArray::number(pressures[k], 'g', 10));
        // atPoint sees the new pressure already applied but runs before any answer, so a fault it
        // injects hits the sampling of point k.
        if (atPoint)
            atPoint(k);
        // Only a ": set " line waits for input. answers.value(k) gives an empty string when no
        // answer exists, so the line written is a bare Enter and the nominal stands as reference.
        if (line.contains(": set "))
            cli.Write(answers.value(k).toUtf8() + '\n');
    }
    Outcome outcome;
    // Finish is called before the report is read, so the file is read only after the run has
    // ended.
    outcome.result = cli.Finish();
    outcome.report = ReadJsonFile(report);
    // A report without "points" gives an empty array here rather than an error.
    outcome.points = outcome.report.value("points").toArray();
    return outcome;
}

// Rounds to a given number of decimals so that errors carrying floating-point noise compare with
// the table values; Rounded(0.1000000004, 3) gives 0.1.
double Rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Two samples and no settling keep each point quick; the verdicts test checks that every point
// holds exactly two samples.
const QStringList kFast{"--samples", "2", "--settle", "0"};

} // namespace

class TestVerify : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void verdicts_data();
    void verdicts();
    void upDownWithoutHysteresis();
    void silentDeviceMidRun();
    void scriptGivesTheSameReport();
    void interruptedWhileSampling();
    void reportInDataFolder();
    void refusedBeforeSampling_data();
    void refusedBeforeSampling();
    void reportRefusedAtOnce_data();
    void reportRefusedAtOnce();
    void killedAfterTwoPoints();

private:
    RuntimeFolder runtime_;
};

void TestVerify::initTestCase() {
#ifndef VESK_SIM_PATH
    // QSKIP in initTestCase skips every test of the class, since none can run without the
    // simulator.
    QSKIP("vesk-sim is not built");
#endif
    QVERIFY(runtime_.Ensure());
}

// Each row gives: simulator options; --points and --tolerance as typed; the pressure set at each
// point; the typed answers; the expected reference and error (rounded to three decimals) per
// point; a p/f verdict per point; and the exit code.
void TestVerify::verdicts_data() {
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QString>("points");
    QTest::addColumn<QString>("tolerance");
    QTest::addColumn<Doubles>("pressures");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<Doubles>("references");
    QTest::addColumn<Doubles>("errors");
    QTest::addColumn<QString>("verdicts");
    QTest::addColumn<int>("exitCode");

    // With --gain 0.0001 the error grows with pressure: 1000 gives 0.1 and 2000 gives 0.2. Both
    // are within 0.5, so all points pass and the exit code is 0.
    QTest::newRow("within tolerance")
        << QStringList{"--gain", "0.0001"} << "0,1000,2000"
        << "0.5" << Doubles{0, 1000, 2000} << QStringList{} << Doubles{0, 1000, 2000}
        << Doubles{0, 0.1, 0.2} << "ppp" << 0;
    // Gain 0.01 gives errors 0, 10 and 20. The zero point passes, the two upper ones exceed the
    // 0.1% tolerance, and a failing point makes the exit code 1.
    QTest::newRow("gain error fails the upper points")
        << QStringList{"--gain", "0.01"} << "0,1000,2000"
        << "0.1%" << Doubles{0, 1000, 2000} << QStringList{} << Doubles{0, 1000, 2000}
        << Doubles{0, 10, 20} << "pff" << 1;
    // Points mix units: "1000kPa" becomes 10 in the device unit, next to the plain 0 and 20. The
    // expected error is 0.015 at every point, constant as an offset gives, above the 0.012
    // tolerance, so all three fail.
    QTest::newRow("offset error, points in kPa on a bar device")
        << QStringList{"--unit", "6", "--offset", "1.5"} << "0,1000kPa,20"
        << "0.012" << Doubles{0, 1000, 2000} << QStringList{} << Doubles{0, 10, 20}
        << Doubles{0.015, 0.015, 0.015} << "fff" << 1;
    // The simulator sits at 0.3 and 999.5 and the operator types exactly those values, "999,5"
    // with a decimal comma. The reference therefore matches the reading and the error is 0.
    QTest::newRow("typed reference differs from the nominal")
        << QStringList{} << "0,1000"
        << "0.05" << Doubles{0.3, 999.5} << QStringList{"0.3", "999,5"} << Doubles{0.3, 999.5}
        << Doubles{0, 0} << "pp" << 0;
}

void TestVerify::verdicts() {
    QFETCH(QStringList, simOptions);
    QFETCH(QString, points);
    QFETCH(QString, tolerance);
    QFETCH(Doubles, pressures);
    QFETCH(QStringList, answers);
    QFETCH(Doubles, references);
    QFETCH(Doubles, errors);
    QFETCH(QString, verdicts);
    QFETCH(int, exitCode);
    SimProcess sim(kVerdictPort, simOptions);
    QVERIFY(sim.Start());
    const Outcome run = Verify(
        sim, QStringList{"--points", points, "--tolerance", tolerance} + kFast, pressures, answers);
    QCOMPARE(run.result.exitCode, exitCode);
    // Checking the count first keeps the loop from indexing past the report's array.
    QCOMPARE(run.points.size(), errors.size());
    for (int i = 0; i < errors.size(); ++i) {
        const QJsonObject p = run.points[i].toObject();
        QCOMPARE(p.value("reference").toDouble(), references[i]);
        // reference_typed must be true exactly where the row gave a non-empty answer.
        QCOMPARE(p.value("reference_typed").toBool(), !answers.value(i).isEmpty());
        QCOMPARE(p.value("samples").toArray().size(), 2);
        QCOMPARE(Rounded(p.value("error").toDouble(), 3), errors[i]);
        QCOMPARE(p.value("pass").toBool(), verdicts[i] == QLatin1Char('p'));
    }
    // The summary verdict follows the exit code: 0 means "pass", and any other code expected here
    // means "fail".
    const QString verdict = exitCode == 0 ? "pass" : "fail";
    QCOMPARE(run.report.value("summary").toObject().value("verdict").toString(), verdict);
    // The table: a header, a row a point, the closing line.
    const QList<QByteArray> table = run.result.OutLines();
    // With three points this is 1 + 1 + 3 + 1 = 6 lines of stdout.
    QCOMPARE(table.size(), 1 + 1 + errors.size() + 1);
    // The closing line starts with lowercase "pass" or with uppercase "FAIL".
    QVERIFY(table.constLast().startsWith(exitCode == 0 ? "pass" : "FAIL"));
}

void TestVerify::upDownWithoutHysteresis() {
    SimProcess sim(kHysteresisPort, {"--gain", "0.002"});
    QVERIFY(sim.Start());
    // The points, given out of order as 2000,0,1000, are run ascending and then back down without
    // repeating the top: 0, 1000, 2000, 1000, 0. Gain 0.002 gives at most 4 at 2000, within 5, so
    // the run passes.
    const Outcome run =
        Verify(sim, QStringList{"--points", "2000,0,1000", "--tolerance", "5", "--up-down"} + kFast,
               Doubles{0, 1000, 2000, 1000, 0});
    QCOMPARE(run.result.exitCode, 0);
    QCOMPARE(run.points.size(), 5);
    const QStringList directions{"up", "up", "up", "down", "down"};
    const Doubles nominals{0, 1000, 2000, 1000, 0};
    for (int i = 0; i < 5; ++i) {
        const QJsonObject p = run.points[i].toObject();
        QCOMPARE(p.value("direction").toString(), directions[i]);
        QCOMPARE(p.value("nominal").toDouble(), nominals[i]);
        const QJsonValue h = p.value("hysteresis");
        // Hysteresis is null on the three upward points and 0 on the two downward ones, where the
        // simulator gives the same reading as on the way up.
        QCOMPARE(h.isNull(), i < 3);
        if (i >= 3)
            QCOMPARE(h.toDouble(), 0.0);
    }
    QVERIFY(run.result.out.contains("hysteresis"));
}

void TestVerify::silentDeviceMidRun() {
    SimProcess sim(kBrokenPort);
    QVERIFY(sim.Start());
    const Outcome run = Verify(sim,
                               QStringList{"--points", "0,1000,2000", "--tolerance", "1",
                                           "--timeout", "300", "--repeats", "0"} +
                                   kFast,
                               Doubles{0, 1000, 2000}, {}, [&sim](int k) {
                                   // k == 1 is the second point. The simulator goes silent after
                                   // its pressure is set, and with --repeats 0 the run ends there
                                   // with exit code 4.
                                   if (k == 1)
                                       sim.Command("silent on");
                               });
    QCOMPARE(run.result.exitCode, 4);
    QVERIFY(run.result.err.contains("no reply"));
    const QJsonObject summary = run.report.value("summary").toObject();
    QCOMPARE(summary.value("complete").toBool(), false);
    QCOMPARE(summary.value("verdict").toString(), QString("incomplete"));
    QVERIFY(summary.value("incomplete_reason").toString().contains("no reply"));
    // The report keeps the finished first point and the unfinished second; the third is never
    // reached.
    QCOMPARE(run.points.size(), 2);
    QCOMPARE(run.points[0].toObject().value("complete").toBool(), true);
    QCOMPARE(run.points[1].toObject().value("complete").toBool(), false);
    QVERIFY(run.result.out.contains("incomplete"));
}

// Runs the same verification twice against one simulator: first answering prompts, then from a
// --script file holding the same answers one per line. Both reports and both stdout outputs must
// be equal.
void TestVerify::scriptGivesTheSameReport() {
    SimProcess sim(kScriptPort, {"--gain", "0.001"});
    QVERIFY(sim.Start());
    const QStringList args{"--points",  "0,1000,2000", "--tolerance", "0.1%",
                           "--samples", "2",           "--settle",    "0.5"};
    const Doubles pressures{0, 1000.2, 2000};
    // Empty answers keep the nominal; only point 2 takes a typed reference of 1000.2, matching the
    // pressure set there.
    const QStringList answers{"", "1000.2", ""};
    const Outcome prompted = Verify(sim, args, pressures, answers);
    QCOMPARE(prompted.result.exitCode, 0);

    QTemporaryDir folder;
    QFile script(folder.filePath("references.txt"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Blank lines in the script stand for Enter, so "", "1000.2", "" becomes "\n1000.2\n\n".
    script.write(answers.join('\n').toUtf8() + '\n');
    script.close();
    const Outcome scripted =
        Verify(sim, args + QStringList{"--script", script.fileName()}, pressures);
    QCOMPARE(scripted.result.exitCode, 0);
    // With a script, no prompt asks for Enter.
    QVERIFY(!scripted.result.err.contains("press Enter"));

    // The same but for the times and the script's name.
    auto comparable = [](QJsonObject report) {
        // Times, the script path in options, and every sample field other than "value" differ
        // between the two runs, so they are dropped; everything else must match field for field.
        report.remove("started_utc");
        report.remove("finished_utc");
        QJsonObject options = report.value("options").toObject();
        options.remove("script");
        report.insert("options", options);
        QJsonArray points;
        for (const QJsonValue& value : report.value("points").toArray()) {
            QJsonObject p = value.toObject();
            QJsonArray samples;
            for (const QJsonValue& s : p.value("samples").toArray())
                samples.append(s.toObject().value("value"));
            p.insert("samples", samples);
            points.append(p);
        }
        report.insert("points", points);
        return report;
    };
    // Guards against two empty reports comparing equal.
    QVERIFY(!prompted.points.isEmpty());
    QCOMPARE(comparable(scripted.report), comparable(prompted.report));
    QCOMPARE(scripted.result.out, prompted.result.out);
}

void TestVerify::interruptedWhileSampling() {
    SimProcess sim(kBrokenPort);
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    const QString report = folder.filePath("report.json");
    CliProcess cli({"verify", "--port", sim.PortName(), "--points", "0,1000", "--tolerance", "1",
                    "--samples", "10", "--settle", "0", "--out", report});
    QVERIFY(cli.Start());
    // No pressure is set in this test; only the prompt text of the first point is checked before
    // answering it.
    QVERIFY(cli.ErrLine().startsWith("point 1/2: set 0 кПа"));
    cli.Write("\n");
    // Interrupted once two samples have been asked for.
    for (int i = 0; i < 100 && sim.Requests().filter(":241;37;000002;").size() < 2; ++i)
        QTest::qWait(50);
    // The loop above waits at most 100 × 50 ms, about 5 s, for two matching requests. Interrupt
    // comes either way, and the sample count checked below catches a timeout.
    cli.Interrupt();
    const CliResult result = cli.Finish();
    QCOMPARE(result.exitCode, 130);
    const QJsonObject json = ReadJsonFile(report);
    QCOMPARE(json.value("summary").toObject().value("incomplete_reason").toString(),
             QString("interrupted"));
    const QJsonObject point = json.value("points").toArray().at(0).toObject();
    QCOMPARE(point.value("complete").toBool(), false);
    const qsizetype samples = point.value("samples").toArray().size();
    // At least the two requested samples are kept, and fewer than the ten asked for, since the
    // point was cut short.
    QVERIFY(samples >= 2 && samples < 10);
}

// Without --out, the report goes under XDG_DATA_HOME into vesk/verifications/<serial>/, named by
// the pattern checked below; the single "\n" on stdin answers the one point.
void TestVerify::reportInDataFolder() {
    SimProcess sim(kRefusedPort);
    QVERIFY(sim.Start());
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", data.path());
    const CliResult result = RunCli({"verify", "--port", sim.PortName(), "--points", "0",
                                     "--tolerance", "1", "--samples", "1", "--settle", "0"},
                                    "\n", environment);
    QCOMPARE(result.exitCode, 0);
    const QDir folder(data.filePath("vesk/verifications/00012345"));
    const QStringList files = folder.entryList(QDir::Files);
    // Exactly one file shows that the run wrote one report and nothing else into that folder.
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression("^\\d{8}-\\d{6}Z\\.json$").match(files[0]).hasMatch(),
             qPrintable(files[0]));
    // stderr must name the full path of the written report.
    QVERIFY(result.err.contains(folder.filePath(files[0]).toUtf8()));
    const QJsonObject json = ReadJsonFile(folder.filePath(files[0]));
    QCOMPARE(json.value("device").toObject().value("serial").toString(), QString("00012345"));
    // Coefficients in the report must equal those the simulator holds, as its Dump gives them.
    QCOMPARE(json.value("coef").toObject().value("numbers").toArray(),
             sim.Dump().value("coef").toArray());
}

// anythingSent is whether the simulator logged any request at all before the refusal; in every
// row, no sample request may appear.
void TestVerify::refusedBeforeSampling_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("scriptText");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("anythingSent");
    QTest::newRow("point above the range") << QStringList{"--points", "0,2700"} << QByteArray()
                                           << "point 2700 кПа is above the range" << true;
    QTest::newRow("point in kPa below the range")
        << QStringList{"--points", "-200kPa"} << QByteArray() << "is below the range" << true;
    QTest::newRow("script reference above the range")
        << QStringList{"--points", "0,10"} << QByteArray("\n9000\n") << "script line 2" << true;
    QTest::newRow("script line not a number")
        << QStringList{"--points", "0,10"} << QByteArray("0\nten\n") << "not a number" << false;
    // --up-down on 0,10 gives three points, 0, 10 and 0 again, so a two-line script is one line
    // short.
    QTest::newRow("script too short") << QStringList{"--points", "0,10", "--up-down"}
                                      << QByteArray("\n\n") << "2 line(s) for 3 point(s)" << true;
    QTest::newRow("not a point") << QStringList{"--points", "0;10"} << QByteArray() << "not a point"
                                 << false;
}

void TestVerify::refusedBeforeSampling() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, scriptText);
    QFETCH(QString, message);
    QFETCH(bool, anythingSent);
    SimProcess sim(kRefusedPort);
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    // A null QByteArray means no --script; an empty but non-null one would still write a file.
    if (!scriptText.isNull()) {
        // The QFile lives only in this block, so it is closed and flushed before vesk-cli reads
        // it.
        QFile script(folder.filePath("script.txt"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(scriptText);
        args << "--script" << script.fileName();
    }
    const QString report = folder.filePath("report.json");
    const CliResult result = RunCli(
        QStringList{"verify", "--port", sim.PortName(), "--tolerance", "1", "--out", report} +
        args);
    // Exit code 2 for every refusal here, with no report file created.
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(QString::fromUtf8(result.err).contains(message), result.err.constData());
    QVERIFY(!QFile::exists(report));
    QCOMPARE(!sim.Requests().isEmpty(), anythingSent);
    QVERIFY(sim.Requests().filter(":241;37;000002;").isEmpty());
}

// Problems with the report path are found before any point: a missing parent folder, or an
// existing file without --overwrite.
void TestVerify::reportRefusedAtOnce_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing folder") << "missing/report.json" << false << "missing/report.json";
    QTest::newRow("existing file") << "report.json" << true << "exists; --overwrite";
}

void TestVerify::reportRefusedAtOnce() {
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(QString, message);
    SimProcess sim(kRefusedPort);
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    const QString report = folder.filePath(name);
    if (exists) {
        QFile file(report);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
    }
    const CliResult result = RunCli({"verify", "--port", sim.PortName(), "--points", "0,10",
                                     "--tolerance", "1", "--out", report});
    // Exit code 9, with no "point 1/" on stderr, shows the refusal came before the first prompt.
    QCOMPARE(result.exitCode, 9);
    QVERIFY2(QString::fromUtf8(result.err).contains(message), result.err.constData());
    QVERIFY2(!result.err.contains("point 1/"), result.err.constData());
    QVERIFY(sim.Requests().filter(":241;37;000002;").isEmpty());
    // An existing file keeps its "kept\n" content byte for byte.
    if (exists) {
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept\n"));
    }
}

// The inner scope matters. Leaving it destroys the CliProcess while vesk-cli waits at the third
// prompt, and the report must already hold the two finished points.
void TestVerify::killedAfterTwoPoints() {
    SimProcess sim(kKilledPort);
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    const QString report = folder.filePath("report.json");
    {
        CliProcess cli(QStringList{"verify", "--port", sim.PortName(), "--points", "0,10,20",
                                   "--tolerance", "1", "--out", report} +
                       kFast);
        QVERIFY(cli.Start());
        for (int k = 1; k <= 3; ++k) {
            // Skips stderr lines until the next "point " line; an empty or null line ends the
            // skip, so the check below fails rather than looping on.
            QByteArray line = cli.ErrLine();
            while (!line.isEmpty() && !line.startsWith("point "))
                line = cli.ErrLine();
            QVERIFY2(line.startsWith(QString("point %1/3").arg(k).toUtf8()), line.constData());
            // Only the first two prompts are answered.
            if (k < 3)
                cli.Write("\n");
        }
        // Leaving the scope kills vesk-cli at the third prompt.
    }
    const QJsonObject json = ReadJsonFile(report);
    const QJsonArray points = json.value("points").toArray();
    QCOMPARE(points.size(), 2);
    for (const QJsonValue& point : points)
        QCOMPARE(point.toObject().value("complete").toBool(), true);
    const QJsonObject summary = json.value("summary").toObject();
    // The summary marks the run incomplete even though every saved point is complete.
    QCOMPARE(summary.value("complete").toBool(), false);
    QCOMPARE(summary.value("verdict").toString(), QString("incomplete"));
}

QTEST_GUILESS_MAIN(TestVerify)
#include "tst_verify.moc"
