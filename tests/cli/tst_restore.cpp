// vesk-cli restore against the simulator: a table from a calibration record written back as the
// calibration writes it, and everything that must keep a table from being written.
#include "CalibMath.h"
#include "CalibrationRecord.h"
#include "CliProcess.h"
#include "SimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// Runs vesk-cli restore as a child process against a vesk-sim simulator, with XDG_DATA_HOME
// pointed at a temporary folder where the test first writes a record built by Calibration(). Each
// test starts a simulator on its own port and feeds the CLI --yes or typed answers. It then checks
// the exit code and stderr, the table and commit count the simulator dumps, the raw requests it
// logged, and the restore records left beside the calibration. roundTrip follows three restores;
// each other test puts one obstacle in the way and checks that no rows or commit reach the device,
// or how a broken write ends.
constexpr int kRoundTripPort = 160;
constexpr int kSerialPort = 161;
constexpr int kInvalidPort = 162;
constexpr int kMismatchPort = 163;
constexpr int kDeclinedPort = 164;
constexpr int kOtherTablePort = 165;
constexpr int kNotFinitePort = 166;
constexpr int kSilentPort = 167;
constexpr int kTerminatedPort = 168;

// A calibration of the simulator with --gain 0.01 at 0 and 1000 kPa: as found the identity
// table, as left that table corrected by the window's own arithmetic.
CalibrationRecord Calibration() {
    CalibrationRecord r;
    r.programTitle = QStringLiteral("АРМ Vesk");
    r.programVersion = QStringLiteral("1.6");
    r.serial = QStringLiteral("00012345");
    r.firmwareVersion = QStringLiteral("1.05");
    r.rangeHighKpa = 2500.0f;
    r.unitName = QStringLiteral("кПа");
    r.E1 = QStringLiteral("0");
    r.E2 = QStringLiteral("1000");
    r.M1 = QStringLiteral("0.0000 кПа");
    r.M2 = QStringLiteral("1 010.0000 кПа");
    float table[10][6] = {{0, 1, 0, 0, 0, 0}};
    r.asFound = CoefTableFrom(table);
    // CalcNewCalib rewrites table in place, which is why asFound is taken before the call and
    // asLeft after it; 0 and 1000 match E1 and E2, and 1010 matches the reading in M2.
    CalcNewCalib(table, 1.0f, 0.0f, 1000.0f, 0.0f, 1010.0f);
    r.asLeft = CoefTableFrom(table);
    r.outcome = RecordOutcome::Written;
    return r;
}

// The data folder vesk-cli keeps its records in; the test's records go there too.
QString DataRoot(const QTemporaryDir& folder) {
    return folder.path() + QStringLiteral("/vesk");
}

// Copies the caller's environment and only redirects XDG_DATA_HOME, so the CLI's records land
// under DataRoot(folder).
QProcessEnvironment DataEnvironment(const QTemporaryDir& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", folder.path());
    return environment;
}

QString WriteRecord(const QTemporaryDir& folder, const CalibrationRecord& record) {
    RecordError error;
    return CreateCalibrationRecord(record, &error, DataRoot(folder));
}

CliResult RunIn(const QTemporaryDir& folder, const QStringList& args,
                const QByteArray& input = QByteArray()) {
    return RunCli(args, input, DataEnvironment(folder));
}

// The restore records vesk-cli wrote, oldest first.
// In the order they were made: a second record within one second is named "...Z-2.json", which
// sorts before "...Z.json".
QList<CalibrationRecord> RestoreRecords(const QTemporaryDir& folder, QStringList* paths) {
    QList<std::pair<CalibrationRecord, QString>> found;
    const QDir dir(DataRoot(folder) + QStringLiteral("/calibrations/00012345"));
    for (const QString& name : dir.entryList({"*.json"}, QDir::Files, QDir::Name)) {
        CalibrationRecord record;
        RecordError error;
        if (ReadCalibrationRecord(dir.filePath(name), &record, &error) &&
            record.kind == RecordKind::Restore)
            found.append({record, dir.filePath(name)});
    }
    // Ordered by recorded time rather than by file name; stable_sort keeps name order among equal
    // times.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first.time < b.first.time; });
    QList<CalibrationRecord> records;
    // paths gets the files in the same order, so paths[i] is the file of records[i]; it is
    // appended to and never cleared.
    for (const auto& [record, path] : found) {
        records << record;
        paths->append(path);
    }
    return records;
}

// Another table than the simulator's: the identity table with a different constant term.
CoefTable OtherTable(float constant) {
    // OtherTable(5) and OtherTable(7) differ from each other and from Calibration()'s as-found
    // table only in table[0][0].
    float table[10][6] = {{constant, 1, 0, 0, 0, 0}};
    return CoefTableFrom(table);
}

// Widened from float exactly as SimTable widens, so comparing the two arrays is exact when the
// device holds the same singles.
QJsonArray TableJson(const CoefTable& table) {
    QJsonArray rows;
    for (const CoefRow& row : table) {
        QJsonArray values;
        for (float v : row)
            values.append(double(v));
        rows.append(values);
    }
    return rows;
}

// The simulator's table as singles, as the device holds it.
QJsonArray SimTable(SimProcess& sim) {
    // Rounding each dumped number through float drops any extra precision the dump carries, so
    // equal singles compare equal to TableJson's values.
    QJsonArray rows;
    for (const QJsonValue& row : sim.Dump().value("coef").toArray()) {
        QJsonArray values;
        for (const QJsonValue& v : row.toArray())
            values.append(double(float(v.toDouble())));
        rows.append(values);
    }
    return rows;
}

QStringList RowWrites(const SimProcess& sim) {
    // The anchored alternative keeps writes (38) to addresses 19, 24, 70 to 79 and 9E, the
    // table-writing requests roundTrip checks; the other alternative matches 255;P3 anywhere.
    // Reads use 37 and never match.
    return sim.Requests().filter(QRegularExpression("^:241;38;0000(19|24|7[0-9]|9E);|255;P3"));
}

QStringList Restore(const QString& record, const char* which, const SimProcess& sim) {
    return {"restore", record, QString::fromLatin1(which), "--port", sim.PortName()};
}

} // namespace

class TestRestore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void roundTrip();
    void otherSerialRefused();
    void invalidRecordRefused_data();
    void invalidRecordRefused();
    void readBackMismatch();
    void notConfirmed();
    void otherTableRefused();
    void notFiniteRefused();
    void silentDuringWrite();
    void terminatedDuringWrite();

private:
    RuntimeFolder runtime_;
};

void TestRestore::initTestCase() {
#ifndef VESK_SIM_PATH
    QSKIP("vesk-sim is not built");
#endif
    QVERIFY(runtime_.Ensure());
}

void TestRestore::roundTrip() {
    SimProcess sim(kRoundTripPort, {"--gain", "0.01", "--pressure", "1000"});
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    const CalibrationRecord record = Calibration();
    const QString path = WriteRecord(folder, record);
    QVERIFY(!path.isEmpty());

    // As left, confirmed by --yes: the device then reads the reference.
    CliResult result = RunIn(folder, Restore(path, "--as-left", sim) << "--yes");
    QCOMPARE(result.exitCode, 0);
    QJsonObject dump = sim.Dump();
    QCOMPARE(SimTable(sim), TableJson(record.asLeft));
    QCOMPARE(dump.value("commits").toInt(), 1);
    QVERIFY(std::fabs(dump.value("reading").toDouble() - 1000.0) < 1e-3);

    // Back as found, confirmed on the terminal, by the calibration's sequence of writes.
    const int before = int(sim.Requests().size());
    result = RunIn(folder, Restore(path, "--as-found", sim), "yes\n");
    QCOMPARE(result.exitCode, 0);
    // The as-found table's first row, in the 48-hex-digit form the record stores, appears on
    // stdout.
    QVERIFY(result.out.contains("000000000000803F00000000000000000000000000000000"));
    QCOMPARE(SimTable(sim), TableJson(record.asFound));
    QCOMPARE(sim.Dump().value("commits").toInt(), 2);
    const QStringList after = sim.Requests().mid(before);
    QStringList writes = after.filter(QRegularExpression("^:241;(38|255);"));
    // Drops anything before the first write to 19 so the sequence can be checked by position.
    while (!writes.isEmpty() && !writes.constFirst().startsWith(":241;38;000019;"))
        writes.removeFirst();
    // 14 = the writes to 19 and 24, ten rows, 255;P3 and the write to 9E.
    QVERIFY(writes.size() >= 14);
    QVERIFY(writes[0].startsWith(":241;38;000019;0E;"));
    QVERIFY(writes[1].startsWith(":241;38;000024;C3A9;"));
    // 112 + i printed as %06X gives 000070 for row 0 and 000079 for row 9.
    for (int i = 0; i < 10; ++i)
        QVERIFY2(writes[2 + i].startsWith(QString::asprintf(":241;38;%06X;", 112 + i)),
                 qPrintable(writes[2 + i]));
    QVERIFY(writes[12].startsWith(":241;255;P3;"));
    QVERIFY(writes[13].startsWith(":241;38;00009E;64;"));
    // The table read first, then read back.
    QCOMPARE(after.filter(QRegularExpression("^:241;37;0000(7[0-9]);")).size(), 20);

    // Each restore kept what the device held; the last one undoes the second.
    QStringList paths;
    const QList<CalibrationRecord> restores = RestoreRecords(folder, &paths);
    QCOMPARE(restores.size(), 2);
    // A restore record keeps what the device held as its as-found and what was written as its
    // as-left, so the calibration's two tables appear swapped.
    QCOMPARE(restores[1].asFound, record.asLeft);
    QCOMPARE(restores[1].asLeft, record.asFound);
    QCOMPARE(restores[1].outcome, RecordOutcome::Written);
    QCOMPARE(restores[1].sourcePath, QFileInfo(path).absoluteFilePath());
    QCOMPARE(restores[1].sourceSha256, FileSha256(path));
    QVERIFY(!restores[1].forced);
    // paths[1] is the second restore's own record; restoring its as-found puts the calibration's
    // as-left back.
    result = RunIn(folder, Restore(paths[1], "--as-found", sim) << "--yes");
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(SimTable(sim), TableJson(record.asLeft));

    // Asked again, the device already holds it: nothing is written.
    result = RunIn(folder, Restore(paths[1], "--as-found", sim) << "--yes");
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.contains("already holds this table"), result.err.constData());
    // Still 3: as-left, as-found and the undo committed once each, and this run not at all.
    QCOMPARE(sim.Dump().value("commits").toInt(), 3);
}

void TestRestore::otherTableRefused() {
    SimProcess sim(kOtherTablePort, {"--gain", "0.01"});
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    // The calibration that left the simulator's table, and an older one that left another.
    const QString current = WriteRecord(folder, Calibration());
    CalibrationRecord older = Calibration();
    // Two years back, so the current calibration stays the newest record for the serial.
    older.time = older.time.addYears(-2);
    older.asFound = OtherTable(5.0f);
    older.asLeft = OtherTable(7.0f);
    const QString old = WriteRecord(folder, older);

    CliResult result = RunIn(folder, Restore(old, "--as-found", sim) << "--yes");
    // Exit 11 names the current calibration, whose as-found table the device holds, as the forced
    // record's as-found confirms below.
    QCOMPARE(result.exitCode, 11);
    QVERIFY2(result.err.contains("the as-found table of " +
                                 QFileInfo(current).canonicalFilePath().toUtf8()),
             result.err.constData());
    // No header, row or commit write went out; reads are not counted.
    QVERIFY(RowWrites(sim).filter(QRegularExpression("000019|00007|255;P3")).isEmpty());
    QStringList paths;
    QVERIFY(RestoreRecords(folder, &paths).isEmpty());

    // --force writes the older table anyway; the record is marked forced and keeps the device's
    // previous table as its as-found.
    result = RunIn(folder, Restore(old, "--as-found", sim) << "--yes"
                                                           << "--force");
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(SimTable(sim), TableJson(older.asFound));
    const QList<CalibrationRecord> restores = RestoreRecords(folder, &paths);
    QCOMPARE(restores.size(), 1);
    QVERIFY(restores[0].forced);
    QCOMPARE(restores[0].asFound, Calibration().asFound);
}

void TestRestore::notFiniteRefused() {
    SimProcess sim(kNotFinitePort);
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    CalibrationRecord record = Calibration();
    // The message uses the same zero-based row and column as these indices.
    record.asLeft[2][3] = NAN;
    const CliResult result =
        RunIn(folder, Restore(WriteRecord(folder, record), "--as-left", sim) << "--yes");
    QCOMPARE(result.exitCode, 7);
    QVERIFY2(result.err.contains("row 2, column 3: not a finite number"), result.err.constData());
    // The simulator got no request at all: the record is refused before the device is asked
    // anything.
    QVERIFY(sim.Requests().isEmpty());
}

void TestRestore::silentDuringWrite() {
    SimProcess sim(kSilentPort);
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    const QString path = WriteRecord(folder, Calibration());
    // delay 150 is sent so the write is still under way when the loop below sees the write to
    // address 73.
    sim.Command("delay 150");
    CliProcess cli(Restore(path, "--as-left", sim) << "--yes"
                                                   << "--timeout"
                                                   << "300",
                   DataEnvironment(folder));
    QVERIFY(cli.Start());
    // Polls up to 400 times 20 ms, about 8 s, for the write to address 73, then silences the
    // simulator mid-table.
    for (int i = 0; i < 400 && RowWrites(sim).filter(":241;38;000073;").isEmpty(); ++i)
        QTest::qWait(20);
    sim.Command("silent on");
    const CliResult result = cli.Finish();
    QCOMPARE(result.exitCode, 12);
    // The rows the device saw, less the one it did not answer.
    QStringList rows;
    // left(16) covers the prefix, the address and one more character, so a resent row counts once;
    // the last row seen went unanswered, e.g. rows 70 to 73 give "after 3 of 10".
    for (const QString& request : RowWrites(sim).filter(QRegularExpression(";38;00007")))
        if (!rows.contains(request.left(16)))
            rows << request.left(16);
    QVERIFY2(result.err.contains(
                 QString("after %1 of 10 rows were acknowledged").arg(rows.size() - 1).toUtf8()),
             result.err.constData());
    QVERIFY(result.err.contains("--force"));
    QCOMPARE(sim.Dump().value("commits").toInt(), 0);
    QStringList paths;
    const QList<CalibrationRecord> restores = RestoreRecords(folder, &paths);
    QCOMPARE(restores.size(), 1);
    // An abandoned write still leaves a restore record, with abandonedAt naming the row.
    QCOMPARE(restores[0].outcome, RecordOutcome::Abandoned);
    QVERIFY2(restores[0].abandonedAt.startsWith("row "), qPrintable(restores[0].abandonedAt));
}

void TestRestore::terminatedDuringWrite() {
    SimProcess sim(kTerminatedPort, {"--gain", "0.01"});
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    const CalibrationRecord record = Calibration();
    const QString path = WriteRecord(folder, record);
    sim.Command("delay 100");
    CliProcess cli(Restore(path, "--as-left", sim) << "--yes", DataEnvironment(folder));
    QVERIFY(cli.Start());
    for (int i = 0; i < 400 && RowWrites(sim).filter(":241;38;000072;").isEmpty(); ++i)
        QTest::qWait(20);
    // Sent twice: the second signal must not cut the table short either.
    cli.Terminate();
    cli.Terminate();
    const CliResult result = cli.Finish();
    // 143 = 128 + 15, the usual exit status for SIGTERM.
    QCOMPARE(result.exitCode, 143);
    QVERIFY2(result.err.contains("the table will be finished first"), result.err.constData());
    // One commit and the whole as-left table: the write finished before the CLI exited.
    QCOMPARE(sim.Dump().value("commits").toInt(), 1);
    QCOMPARE(SimTable(sim), TableJson(record.asLeft));
}

void TestRestore::otherSerialRefused() {
    SimProcess sim(kSerialPort, {"--serial", "999"});
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    const CliResult result =
        RunIn(folder, Restore(WriteRecord(folder, Calibration()), "--as-found", sim) << "--yes");
    QCOMPARE(result.exitCode, 6);
    QVERIFY2(result.err.contains("00000999") && result.err.contains("00012345"),
             result.err.constData());
    QVERIFY(RowWrites(sim).filter(QRegularExpression("000019|00007|255;P3")).isEmpty());
    QCOMPARE(sim.Dump().value("commits").toInt(), 0);
}

// Each row gives text to find in the record's compact JSON, its replacement, and part of the
// expected error; only the first occurrence is replaced.
void TestRestore::invalidRecordRefused_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("message");
    // Replacements in the record's compact JSON.
    QTest::newRow("not JSON") << QByteArray("{") << QByteArray() << "not valid JSON";
    QTest::newRow("format version") << QByteArray("\"format_version\":1")
                                    << QByteArray("\"format_version\":2") << "format version 2";
    QTest::newRow("row not 48 hex digits")
        << QByteArray("\"000000000000803F00000000000000000000000000000000\"")
        << QByteArray("\"000000000000803F0000000000000000000000000000000\"")
        << "is not 48 hex digits";
    // The first row's second number becomes 1.5 while its hex row stays as written.
    QTest::newRow("number not its hex row")
        << QByteArray("\"numbers\":[[0,1,") << QByteArray("\"numbers\":[[0,1.5,")
        << "its hex row holds";
}

void TestRestore::invalidRecordRefused() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, message);
    SimProcess sim(kInvalidPort);
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    const QString path = WriteRecord(folder, Calibration());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Re-serialised compactly so the data's patterns need no blanks, whatever the file's layout.
    QByteArray text = QJsonDocument::fromJson(file.readAll()).toJson(QJsonDocument::Compact);
    file.close();
    QVERIFY2(text.contains(from), text.constData());
    text.replace(text.indexOf(from), from.size(), to);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();

    const CliResult result = RunIn(folder, Restore(path, "--as-found", sim) << "--yes");
    QCOMPARE(result.exitCode, 7);
    QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
    QVERIFY(sim.Requests().isEmpty());
}

void TestRestore::readBackMismatch() {
    SimProcess sim(kMismatchPort, {"--gain", "0.01"});
    QVERIFY(sim.Start());
    // With forget on, row 1 reads back as 000000000000803F instead of what was written.
    sim.Command("forget on");
    QTemporaryDir folder;
    const CliResult result =
        RunIn(folder, Restore(WriteRecord(folder, Calibration()), "--as-left", sim) << "--yes");
    QCOMPARE(result.exitCode, 8);
    QVERIFY2(result.err.contains("row 1 of 10 reads back as 000000000000803F"),
             result.err.constData());
    QStringList paths;
    const QList<CalibrationRecord> restores = RestoreRecords(folder, &paths);
    QCOMPARE(restores.size(), 1);
    QCOMPARE(restores[0].outcome, RecordOutcome::Abandoned);
    QVERIFY2(restores[0].abandonedAt.startsWith("read back: row 1 of 10"),
             qPrintable(restores[0].abandonedAt));
}

void TestRestore::notConfirmed() {
    SimProcess sim(kDeclinedPort);
    QVERIFY(sim.Start());
    QTemporaryDir folder;
    const QString path = WriteRecord(folder, Calibration());
    // Only the word yes confirms: "no", "y" and an empty stdin each end with exit 10.
    for (const QByteArray& answer : {QByteArray("no\n"), QByteArray("y\n"), QByteArray()}) {
        const CliResult result = RunIn(folder, Restore(path, "--as-left", sim), answer);
        QCOMPARE(result.exitCode, 10);
        QVERIFY(result.err.contains("nothing was written"));
    }
    // Across the three runs no header, row or commit write reached the simulator.
    QVERIFY(RowWrites(sim).filter(QRegularExpression("000019|00007|255;P3")).isEmpty());
}

QTEST_GUILESS_MAIN(TestRestore)
#include "tst_restore.moc"
