/*
 * Checks calibration records through their whole life: hex rows of six floats, JSON numbers,
 * creating a record file, reading it back bit for bit, rewriting its outcome, and the errors for
 * folders and files that cannot be written or read. Sample builds a record with awkward values in
 * both ten-by-six tables. FirstDifference names the first group of fields whose bits differ, and
 * the Edited helpers change one part of the sample's JSON text before ReadCalibrationRecord is
 * asked to refuse it. Each test works in its own QTemporaryDir, and FileSizeLimit makes writes
 * fail as on a full disk.
 */
#include "CalibrationRecord.h"
#include "FileSizeLimit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cerrno>
#include <cfloat>
#include <cstring>
#include <functional>
#include <limits>

// Both enums must be metatypes to serve as QTest data columns and in QCOMPARE of fetched values.
Q_DECLARE_METATYPE(RecordOutcome)
Q_DECLARE_METATYPE(RecordProblem)

namespace {

// memcpy reads the bit pattern as a float without breaking aliasing rules, so NaN payloads and
// denormals can be given exactly.
float FromBits(quint32 bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Compares bytes rather than values: -0 and +0 differ here, and a NaN equals itself when its
// payload matches, which == would never report.
bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A record with awkward scalars whose tables hold value among ordinary numbers.
CalibrationRecord Sample(float value) {
    CalibrationRecord r;
    r.programTitle = QStringLiteral("АРМ Vesk");
    r.programVersion = QStringLiteral("1.6");
    // Milliseconds are set although the file name keeps whole seconds, which sameSecondGetsSuffix
    // relies on.
    r.time = QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56, 789), Qt::UTC);
    r.serial = QStringLiteral("00012345");
    r.firmwareVersion = QStringLiteral("1.05");
    r.rangeLowKpa = -101.325f;
    r.rangeHighKpa = 2500.f;
    r.unitCode = 4;
    r.unitName = QStringLiteral("мм рт.ст.");
    r.E1 = QStringLiteral("0");
    // Entry fields are free text, with a comma decimal, a unit and a space inside a number, and
    // must come back as the same strings.
    r.E2 = QStringLiteral("750,5");
    r.M1 = QStringLiteral("0.0123 мм рт.ст.");
    r.M2 = QStringLiteral("1 750.4987 мм рт.ст.");
    r.averaging = true;
    r.averagingCount = 17;
    r.K = 0.133322368f;
    r.S = 1.00012345f;
    // The smallest denormal, so scalars as well as table cells must keep subnormal bits.
    r.O = FLT_TRUE_MIN;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 6; ++j) {
            // Cells such as 1/3 plus a tiny step per column have no short decimal, and each
            // as-left cell is the negated seventh of its as-found cell, so every cell has to
            // survive the text form exactly.
            r.asFound[i][j] = float(i + 1) / 3.f + float(j) * 1e-7f;
            r.asLeft[i][j] = -r.asFound[i][j] / 7.f;
        }
    // The value under test sits in an inner cell of as-found and the last cell of as-left.
    r.asFound[3][2] = value;
    r.asLeft[9][5] = value;
    return r;
}

// The first field in which the two differ, bit for bit; empty when none does.
QString FirstDifference(const CalibrationRecord& a, const CalibrationRecord& b) {
    // Ordered as the record reads, so the name returned is the first group where any member
    // differs; floats compare by bits and the tables by memcmp of the whole arrays.
    const std::pair<const char*, bool> same[] = {
        {"program", a.programTitle == b.programTitle && a.programVersion == b.programVersion},
        {"time", a.time == b.time},
        {"device", a.serial == b.serial && a.firmwareVersion == b.firmwareVersion &&
                       a.unitCode == b.unitCode && a.unitName == b.unitName},
        {"range",
         SameBits(a.rangeLowKpa, b.rangeLowKpa) && SameBits(a.rangeHighKpa, b.rangeHighKpa)},
        {"fields", a.E1 == b.E1 && a.E2 == b.E2 && a.M1 == b.M1 && a.M2 == b.M2},
        {"averaging", a.averaging == b.averaging && a.averagingCount == b.averagingCount},
        {"KSO", SameBits(a.K, b.K) && SameBits(a.S, b.S) && SameBits(a.O, b.O)},
        {"as_found", std::memcmp(&a.asFound, &b.asFound, sizeof a.asFound) == 0},
        {"as_left", std::memcmp(&a.asLeft, &b.asLeft, sizeof a.asLeft) == 0},
        {"outcome", a.outcome == b.outcome && a.abandonedAt == b.abandonedAt},
    };
    for (const auto& [name, equal] : same)
        if (!equal)
            return QLatin1String(name);
    return QString();
}

// Gives an empty array when the file cannot be opened, which a comparison with real content then
// fails.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing check here fails the running test but returns only from this helper.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The sample record's JSON text after edit.
QByteArray Edited(const std::function<void(QJsonObject&)>& edit) {
    // Always starts from the sample with 1.5 in its two marked cells, so each edited text differs
    // from a valid record only in the edit.
    QJsonObject json = CalibrationRecordToJson(Sample(1.5f));
    edit(json);
    return QJsonDocument(json).toJson();
}

// The sample record's text with one table's array edited.
QByteArray WithTableArray(const char* table, const char* array,
                          const std::function<void(QJsonArray&)>& edit) {
    // toObject and toArray give copies, so the array and then the table are edited and written
    // back in turn; otherwise the change would never reach the outer object.
    return Edited([&](QJsonObject& json) {
        QJsonObject t = json[QLatin1String(table)].toObject();
        QJsonArray rows = t[QLatin1String(array)].toArray();
        edit(rows);
        t[QLatin1String(array)] = rows;
        json[QLatin1String(table)] = t;
    });
}

// Replaces one row's string in the table's "hex" array.
QByteArray WithHexRow(const char* table, int row, const QString& hex) {
    return WithTableArray(table, "hex", [&](QJsonArray& rows) { rows[row] = hex; });
}

// Replaces one cell of the table's "numbers" array, leaving the hex row it must agree with
// untouched.
QByteArray WithNumber(const char* table, int row, int column, const QJsonValue& value) {
    return WithTableArray(table, "numbers", [&](QJsonArray& rows) {
        QJsonArray numbers = rows[row].toArray();
        numbers[column] = value;
        rows[row] = numbers;
    });
}

} // namespace

class TestCalibRecord : public QObject {
    Q_OBJECT
private slots:
    void hexRows_data();
    void hexRows();
    void jsonNumbers_data();
    void jsonNumbers();
    void roundTrip_data();
    void roundTrip();
    void sameSecondGetsSuffix();
    void outcomeRewrite_data();
    void outcomeRewrite();
    void unwritableRoot_data();
    void unwritableRoot();
    void noSpaceLeavesNothing();
    void invalidRecords_data();
    void invalidRecords();
};

// Each row is 48 hex digits, eight per float for six floats; first and last are the floats
// expected in cells 0 and 5 when valid.
void TestCalibRecord::hexRows_data() {
    QTest::addColumn<QString>("hex");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<float>("first");
    QTest::addColumn<float>("last");
    const QString zeros(40, QLatin1Char('0'));
    // A valid row here reads 1 in its first cell and zeros after.
    QTest::newRow("one, then zeros") << QStringLiteral("0000803F") + zeros << true << 1.f << 0.f;
    QTest::newRow("last is -2") << zeros + QStringLiteral("000000C0") << true << 0.f << -2.f;
    QTest::newRow("lower case") << QStringLiteral("0000803f") + zeros << true << 1.f << 0.f;
    // A digit short or long, a non-hex letter, a space, a Cyrillic letter and an empty string are
    // each refused.
    QTest::newRow("47 digits") << QStringLiteral("0000803") + zeros << false << 0.f << 0.f;
    QTest::newRow("49 digits") << QStringLiteral("0000803F0") + zeros << false << 0.f << 0.f;
    QTest::newRow("not a digit") << QStringLiteral("0000803G") + zeros << false << 0.f << 0.f;
    QTest::newRow("blank inside") << QStringLiteral("0000 03F") + zeros << false << 0.f << 0.f;
    QTest::newRow("non-ASCII") << QStringLiteral("0000803Ф") + zeros << false << 0.f << 0.f;
    QTest::newRow("empty") << QString() << false << 0.f << 0.f;
}

void TestCalibRecord::hexRows() {
    QFETCH(QString, hex);
    QFETCH(bool, valid);
    QFETCH(float, first);
    QFETCH(float, last);
    CoefRow row;
    // Filling with 7 shows that a refused row leaves the output untouched.
    row.fill(7.f);
    QCOMPARE(CoefRowFromHex(hex, &row), valid);
    if (!valid) {
        QCOMPARE(row[0], 7.f);
        return;
    }
    QCOMPARE(row[0], first);
    QCOMPARE(row[5], last);
    // Writing back gives upper-case digits, so the lower-case row comes back changed only in case.
    QCOMPARE(CoefRowToHex(row), hex.toUpper());
}

void TestCalibRecord::jsonNumbers_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("text");
    // Each value must print as the given text; NaN and infinities have no JSON number and print as
    // null.
    QTest::newRow("0.1") << 0.1f << QByteArray("0.1");
    QTest::newRow("one") << 1.f << QByteArray("1");
    QTest::newRow("largest") << FLT_MAX << QByteArray("3.4028235e+38");
    QTest::newRow("smallest denormal") << FLT_TRUE_MIN << QByteArray("1e-45");
    QTest::newRow("long decimal") << 123456.789f << QByteArray("123456.79");
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << QByteArray("null");
    QTest::newRow("-infinity") << -std::numeric_limits<float>::infinity() << QByteArray("null");
}

// Readable: the shortest decimal that reads back as the single, not the double's 17 digits.
void TestCalibRecord::jsonNumbers() {
    QFETCH(float, value);
    QFETCH(QByteArray, text);
    const QByteArray json =
        QJsonDocument(QJsonArray{FloatToJson(value)}).toJson(QJsonDocument::Compact);
    QCOMPARE(json, '[' + text + ']');
    // null must still read back as success; only finite values must return their exact bits.
    float back = 0;
    QVERIFY(FloatFromJson(QJsonDocument::fromJson(json).array()[0], &back));
    QVERIFY(SameBits(back, value) || !std::isfinite(value));
}

// Values at the edges of float: signed zero, denormals, the largest finite, inexact decimals, a
// value above 2^24 where steps are 2, infinity, and NaNs whose payload bits a careless text form
// could lose.
void TestCalibRecord::roundTrip_data() {
    QTest::addColumn<float>("value");
    QTest::newRow("-0") << -0.f;
    QTest::newRow("smallest denormal") << FLT_TRUE_MIN;
    QTest::newRow("denormal") << FromBits(0x00412345);
    QTest::newRow("1e-38") << 1e-38f;
    QTest::newRow("3.4e38") << 3.4e38f;
    QTest::newRow("largest") << FLT_MAX;
    QTest::newRow("0.1") << 0.1f;
    QTest::newRow("long decimals") << 0.123456789f;
    QTest::newRow("2^24 + 2") << 16777218.f;
    QTest::newRow("-infinity") << -std::numeric_limits<float>::infinity();
    QTest::newRow("NaN with payload") << FromBits(0x7FC12345);
    QTest::newRow("all bits set") << FromBits(0xFFFFFFFF);
}

void TestCalibRecord::roundTrip() {
    QFETCH(float, value);
    QTemporaryDir root;
    const CalibrationRecord written = Sample(value);
    RecordError error;
    // The file lands under calibrations/<serial>/, named by the record's UTC time to the whole
    // second with a Z suffix.
    const QString path = CreateCalibrationRecord(written, &error, root.path());
    QVERIFY2(!path.isEmpty(), qPrintable(error.text()));
    QCOMPARE(path, root.path() + QStringLiteral("/calibrations/00012345/20240501-123456Z.json"));
    // Starting from a different record marked Abandoned shows the read overwrites every field; the
    // written record's default outcome, Pending, must come back.
    CalibrationRecord read = Sample(42.f);
    read.outcome = RecordOutcome::Abandoned;
    QVERIFY2(ReadCalibrationRecord(path, &read, &error), qPrintable(error.text()));
    QCOMPARE(FirstDifference(read, written), QString());
    QCOMPARE(read.outcome, RecordOutcome::Pending);
}

void TestCalibRecord::sameSecondGetsSuffix() {
    QTemporaryDir root;
    CalibrationRecord record = Sample(1.f);
    RecordError error;
    const QString first = CreateCalibrationRecord(record, &error, root.path());
    QVERIFY(!first.isEmpty());
    const QByteArray firstBytes = ReadBytes(first);
    // 200 ms later is still the same second (56.789 becomes 56.989), so the name clashes; the
    // changed cell lets the second file be told from the first.
    record.time = record.time.addMSecs(200);
    record.asLeft[0][0] = 2.f;
    const QString second = CreateCalibrationRecord(record, &error, root.path());
    const QString third = CreateCalibrationRecord(record, &error, root.path());
    // Each clash adds -2, then -3, before the .json, while the first file's bytes stay as they
    // were.
    QCOMPARE(second, QString(first).replace(QStringLiteral("Z.json"), QStringLiteral("Z-2.json")));
    QCOMPARE(third, QString(first).replace(QStringLiteral("Z.json"), QStringLiteral("Z-3.json")));
    QCOMPARE(ReadBytes(first), firstBytes);
    CalibrationRecord read;
    QVERIFY(ReadCalibrationRecord(second, &read, &error));
    QCOMPARE(read.asLeft[0][0], 2.f);
    // Nothing left behind by the atomic writes.
    QCOMPARE(QDir(QFileInfo(first).path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// Rows give the outcome stored at creation, the outcome set afterwards and the step passed along.
void TestCalibRecord::outcomeRewrite_data() {
    QTest::addColumn<RecordOutcome>("before");
    QTest::addColumn<RecordOutcome>("after");
    QTest::addColumn<QString>("step");
    QTest::newRow("written") << RecordOutcome::Pending << RecordOutcome::Written << QString();
    QTest::newRow("abandoned") << RecordOutcome::Pending << RecordOutcome::Abandoned
                               << QStringLiteral("строка 4: нет ответа");
    // A step given with Written is not kept, and the earlier abandoned_at is dropped as well.
    QTest::newRow("step dropped") << RecordOutcome::Abandoned << RecordOutcome::Written
                                  << QStringLiteral("ignored");
}

void TestCalibRecord::outcomeRewrite() {
    QFETCH(RecordOutcome, before);
    QFETCH(RecordOutcome, after);
    QFETCH(QString, step);
    QTemporaryDir root;
    CalibrationRecord record = Sample(-0.f);
    record.outcome = before;
    // Set in every row so the rewrite has an old step to replace or drop.
    record.abandonedAt = QStringLiteral("запись строки 2");
    RecordError error;
    const QString path = CreateCalibrationRecord(record, &error, root.path());
    const QJsonObject jsonBefore = QJsonDocument::fromJson(ReadBytes(path)).object();
    // Rewrites the file at the same path rather than creating a new one.
    QVERIFY2(SetRecordOutcome(path, after, step, &error), qPrintable(error.text()));
    CalibrationRecord read;
    QVERIFY2(ReadCalibrationRecord(path, &read, &error), qPrintable(error.text()));
    record.outcome = after;
    // Abandoned keeps the new step; any other outcome leaves none.
    record.abandonedAt = after == RecordOutcome::Abandoned ? step : QString();
    QCOMPARE(FirstDifference(read, record), QString());
    QJsonObject jsonAfter = QJsonDocument::fromJson(ReadBytes(path)).object();
    QCOMPARE(jsonAfter.contains(QStringLiteral("abandoned_at")), after == RecordOutcome::Abandoned);
    // Apart from outcome and abandoned_at, the rewritten JSON must equal the original key for key.
    QJsonObject rest = jsonBefore;
    for (const QString& key : {QStringLiteral("outcome"), QStringLiteral("abandoned_at")}) {
        rest.remove(key);
        jsonAfter.remove(key);
    }
    QCOMPARE(jsonAfter, rest);
}

void TestCalibRecord::unwritableRoot_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("reason");
    // chmod does not stop root, who runs CI: a regular file or /proc stops anyone.
    QTest::newRow("below a file") << QStringLiteral("FILE/vesk")
                                  << QStringLiteral("is not a folder");
    // The empty reason only asks for some reason, whatever wording the system gives for /proc.
    QTest::newRow("in /proc") << QStringLiteral("/proc/vesk-records-test") << QString();
}

void TestCalibRecord::unwritableRoot() {
    QFETCH(QString, root);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // A plain file whose full path then replaces FILE in the row's root, so the root lies beneath
    // a file.
    WriteBytes(dir.filePath(QStringLiteral("FILE")), "x");
    root.replace(QStringLiteral("FILE"), dir.filePath(QStringLiteral("FILE")));
    RecordError error;
    QCOMPARE(CreateCalibrationRecord(Sample(1.f), &error, root), QString());
    QCOMPARE(error.problem, RecordProblem::File);
    // The error names the serial's folder, the first thing that cannot be created, not the record
    // file.
    QCOMPARE(error.path, root + QStringLiteral("/calibrations/00012345"));
    QVERIFY2(!error.reason.isEmpty() && error.reason.contains(reason), qPrintable(error.reason));
    QVERIFY(error.text().startsWith(error.path));
}

void TestCalibRecord::noSpaceLeavesNothing() {
#ifdef Q_OS_UNIX
    QTemporaryDir root;
    RecordError error;
    QString path;
    {
        // 1000 bytes is less than the sample record needs; the limit is scoped so the old one
        // returns before the checks run.
        FileSizeLimit limit(1000);
        path = CreateCalibrationRecord(Sample(1.f), &error, root.path());
    }
    QCOMPARE(path, QString());
    QCOMPARE(error.problem, RecordProblem::File);
    QCOMPARE(error.path,
             root.filePath(QStringLiteral("calibrations/00012345/20240501-123456Z.json")));
    // EFBIG is the error a write past the limit gets, since FileSizeLimit ignores SIGXFSZ and the
    // process is not killed.
    QCOMPARE(error.reason, qt_error_string(EFBIG));
    const QDir folder(root.filePath(QStringLiteral("calibrations/00012345")));
    // No half-written record and no hidden temporary file may remain.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList());
#else
    QSKIP("needs a file size limit");
#endif
}

void TestCalibRecord::invalidRecords_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<RecordProblem>("problem");
    QTest::addColumn<QString>("reason");
    // The sample's full text, cut in half for one row.
    const QByteArray valid = Edited([](QJsonObject&) {});
    // A null text: no file at all.
    QTest::newRow("no file") << QByteArray() << RecordProblem::File << QString();
    // An existing empty file, unlike the missing one, is read and refused as JSON.
    QTest::newRow("empty file") << QByteArray("") << RecordProblem::NotJson << "not valid JSON";
    QTest::newRow("cut short") << valid.left(valid.size() / 2) << RecordProblem::NotJson
                               << "not valid JSON";
    QTest::newRow("an array") << QByteArray("[1, 2]") << RecordProblem::NotJson
                              << "not a JSON object";
    QTest::newRow("version 2") << Edited([](QJsonObject& j) { j["format_version"] = 2; })
                               << RecordProblem::FormatVersion << "version 2";
    QTest::newRow("no version") << Edited([](QJsonObject& j) { j.remove("format_version"); })
                                << RecordProblem::MissingField << "\"format_version\" is missing";
    QTest::newRow("no serial") << Edited([](QJsonObject& j) { j.remove("serial"); })
                               << RecordProblem::MissingField << "\"serial\" is missing";
    // A string for K is reported as MissingField, with its own wording.
    QTest::newRow("K as text") << Edited([](QJsonObject& j) { j["K"] = "1"; })
                               << RecordProblem::MissingField << "\"K\" is not a number";
    QTest::newRow("no as-left") << Edited([](QJsonObject& j) { j.remove("as_left"); })
                                << RecordProblem::MissingField << "\"as_left\" is missing";
    // 47 zeros, and the same plus a G to make 48 characters that are not all hex.
    const QString shortRow(47, QLatin1Char('0'));
    QTest::newRow("47 digits") << WithHexRow("as_found", 3, shortRow) << RecordProblem::BadHexRow
                               << "as_found.hex[3] is not 48 hex digits";
    QTest::newRow("not hex") << WithHexRow("as_left", 9, shortRow + QLatin1Char('G'))
                             << RecordProblem::BadHexRow << "as_left.hex[9]";
    // Dropping the last hex row leaves nine, refused as a bad value rather than a bad row.
    QTest::newRow("nine rows") << WithTableArray("as_found", "hex",
                                                 [](QJsonArray& rows) { rows.removeLast(); })
                               << RecordProblem::BadValue << "as_found needs 10";
    // The numbers array must match its hex row; 99 in row 2, column 5 disagrees, and so does null.
    QTest::newRow("number differs")
        << WithNumber("as_found", 2, 5, 99) << RecordProblem::NumbersDisagree
        << "as_found.numbers[2][5] is 99";
    QTest::newRow("null for a number") << WithNumber("as_left", 0, 0, QJsonValue())
                                       << RecordProblem::NumbersDisagree << "as_left.numbers[0][0]";
    QTest::newRow("unknown outcome") << Edited([](QJsonObject& j) { j["outcome"] = "done"; })
                                     << RecordProblem::BadValue << "\"outcome\" is \"done\"";
    QTest::newRow("abandoned, no step")
        << Edited([](QJsonObject& j) { j["outcome"] = "abandoned"; }) << RecordProblem::MissingField
        << "\"abandoned_at\" is missing";
    QTest::newRow("bad time") << Edited([](QJsonObject& j) { j["time_utc"] = "yesterday"; })
                              << RecordProblem::BadValue << "\"time_utc\"";
}

void TestCalibRecord::invalidRecords() {
    QFETCH(QByteArray, text);
    QFETCH(RecordProblem, problem);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("record.json"));
    // A null text writes nothing, so the read meets a missing file.
    if (!text.isNull())
        WriteBytes(path, text);
    CalibrationRecord record;
    RecordError error;
    QVERIFY(!ReadCalibrationRecord(path, &record, &error));
    QCOMPARE(error.problem, problem);
    QCOMPARE(error.path, path);
    QVERIFY2(!error.reason.isEmpty() && error.reason.contains(reason), qPrintable(error.reason));
}

// No application object is created, since none of these tests needs one.
QTEST_APPLESS_MAIN(TestCalibRecord)
#include "tst_calibrecord.moc"
