/*
 * Checks RunJournal, which writes one CSV file per run under root/runs. Each file starts with a
 * utc_time,value,unit header, followed by one line per Append with the time converted to UTC with
 * milliseconds, the value bytes as sent, and the unit. Fields holding a comma, quote or line break
 * are quoted, with inner quotes doubled. File names come from the start time and a serial with
 * unsafe characters replaced, gaining -2 when the name is taken. Lines are on disk before Close,
 * and a failed open or write leaves the journal closed with its error kept.
 */
#include "FileSizeLimit.h"
#include "RunJournal.h"

#include <QtTest>

#include <cerrno>

namespace {

// File names only go down to the second, so the milliseconds here do not show. A start 100 ms
// later therefore produces the same base name.
const QDateTime kStart(QDate(2024, 5, 1), QTime(12, 34, 56, 789), Qt::UTC);
// Open writes this header, so every journal file begins with it.
const QByteArray kHeader = "utc_time,value,unit\n";

// Returns an empty array when the file cannot be opened, so the comparisons fail instead of
// stopping the test.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestRunJournal : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void fileNames_data();
    void fileNames();
    void eachLineVisibleBeforeClose();
    void cannotCreate();
    void writeFailureReportedOnce();
};

void TestRunJournal::lines_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QByteArray>("fields");
    QTest::newRow("plain") << QByteArray("12.345") << QStringLiteral("кПа")
                           << QByteArray("12.345,кПа");
    // Leading and trailing blanks are kept. The value is neither trimmed nor quoted, since it has
    // no comma, quote or line break.
    QTest::newRow("blanks kept") << QByteArray("  -0.5 ") << QStringLiteral("бар")
                                 << QByteArray("  -0.5 ,бар");
    QTest::newRow("comma") << QByteArray("12,345") << QStringLiteral("кПа")
                           << QByteArray("\"12,345\",кПа");
    // 1"2 becomes "1""2": the whole field is quoted and the inner quote is doubled.
    QTest::newRow("quote") << QByteArray("1\"2") << QStringLiteral("кПа")
                           << QByteArray("\"1\"\"2\",кПа");
    QTest::newRow("line break") << QByteArray("1\r\n2") << QStringLiteral("кПа")
                                << QByteArray("\"1\r\n2\",кПа");
    QTest::newRow("no value") << QByteArray() << QStringLiteral("кПа") << QByteArray(",кПа");
    // The literal is split because "\xFF1" would be read as one hex escape. Bytes that are not
    // text are written unchanged.
    QTest::newRow("bytes as sent") << QByteArray("\xFF"
                                                 "1.5\x01")
                                   << QStringLiteral("кПа")
                                   << QByteArray("\xFF"
                                                 "1.5\x01,кПа");
    // The unit is quoted by the same rule as the value.
    QTest::newRow("unit with comma")
        << QByteArray("7") << QStringLiteral("kgf,cm") << QByteArray("7,\"kgf,cm\"");
}

void TestRunJournal::lines() {
    QFETCH(QByteArray, value);
    QFETCH(QString, unit);
    QFETCH(QByteArray, fields);
    QTemporaryDir root;
    RunJournal journal;
    // An empty serial is accepted. If Open fails, the message shows the journal's error text.
    QVERIFY2(journal.Open(QString(), kStart, root.path()), qPrintable(journal.Error().text()));
    // Three hours east of UTC: the line carries UTC.
    const QDateTime at(QDate(2024, 5, 1), QTime(15, 35, 0, 7), Qt::OffsetFromUTC, 3 * 3600);
    QVERIFY(journal.Append(value, unit, at));
    journal.Close();
    // 15:35:00.007 at +03:00 is 12:35:00.007Z.
    QCOMPARE(ReadBytes(journal.Path()), kHeader + "2024-05-01T12:35:00.007Z," + fields + '\n');
}

void TestRunJournal::fileNames_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("serial unknown") << QString() << "20240501-123456Z.csv"
                                    << "20240501-123456Z-2.csv";
    QTest::newRow("serial known") << "00012345"
                                  << "20240501-123456Z-00012345.csv"
                                  << "20240501-123456Z-00012345-2.csv";
    QTest::newRow("unsafe serial") << "12/3 4"
                                   << "20240501-123456Z-12_3_4.csv"
                                   << "20240501-123456Z-12_3_4-2.csv";
}

// Two journals open with the same serial 100 ms apart, within the same second. The second gets the
// -2 name, and the first file keeps its bytes.
void TestRunJournal::fileNames() {
    QFETCH(QString, serial);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QTemporaryDir root;
    RunJournal one, two;
    QVERIFY(one.Open(serial, kStart, root.path()));
    QVERIFY(one.Append("1", QStringLiteral("кПа"), kStart));
    one.Close();
    // The bytes are read after Close, so the comparison below shows whether the second Open
    // touched the first file.
    const QByteArray firstBytes = ReadBytes(one.Path());
    QVERIFY(two.Open(serial, kStart.addMSecs(100), root.path()));
    QCOMPARE(one.Path(), root.filePath(QStringLiteral("runs/") + first));
    QCOMPARE(two.Path(), root.filePath(QStringLiteral("runs/") + second));
    QCOMPARE(ReadBytes(one.Path()), firstBytes);
}

// The header is readable right after Open, and each line is readable right after its Append, all
// while the journal stays open.
void TestRunJournal::eachLineVisibleBeforeClose() {
    QTemporaryDir root;
    RunJournal journal;
    QVERIFY(journal.Open(QStringLiteral("7"), kStart, root.path()));
    QByteArray expected = kHeader;
    QCOMPARE(ReadBytes(journal.Path()), expected);
    for (int i = 0; i < 3; ++i) {
        const QDateTime at = kStart.addSecs(i);
        QVERIFY(journal.Append(QByteArray::number(i), QStringLiteral("кПа"), at));
        expected +=
            at.toString(Qt::ISODateWithMs).toLatin1() + ',' + QByteArray::number(i) + ",кПа\n";
        QCOMPARE(ReadBytes(journal.Path()), expected);
    }
    QVERIFY(journal.IsOpen());
}

// A regular file named FILE stands where a folder is needed, so root/runs cannot be created.
void TestRunJournal::cannotCreate() {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("FILE")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // chmod does not stop root, who runs CI; a regular file in the way stops anyone.
    const QString root = file.fileName() + QStringLiteral("/vesk");
    RunJournal journal;
    QVERIFY(!journal.Open(QString(), kStart, root));
    QCOMPARE(journal.Error().problem, RecordProblem::File);
    QCOMPARE(journal.Error().path, root + QStringLiteral("/runs"));
    QVERIFY(journal.Error().reason.contains(QStringLiteral("is not a folder")));
    // After the failed Open, Append still returns true, while the journal stays closed; the
    // failure was already reported by Open.
    QVERIFY(journal.Append("1", QStringLiteral("кПа"), kStart));
    QVERIFY(!journal.IsOpen());
}

void TestRunJournal::writeFailureReportedOnce() {
#ifdef Q_OS_UNIX
    QTemporaryDir root;
    RunJournal journal;
    QVERIFY(journal.Open(QString(), kStart, root.path()));
    QList<bool> results;
    {
        // Room for the header and two lines; the third line meets a full disk.
        FileSizeLimit limit(100);
        // Each line is a 24-character timestamp, a comma, the 6-byte value, a comma, the 6-byte
        // UTF-8 unit and a newline, 39 bytes in all. 20 + 39 + 39 = 98 fits within 100; a third
        // line would reach 137.
        for (int i = 0; i < 6; ++i)
            results.append(journal.Append("12.345", QStringLiteral("кПа"), kStart.addSecs(i)));
    }
    // Only the failing Append returns false. The later ones return true while the journal stays
    // closed, so the failure is reported once.
    QCOMPARE(results, QList<bool>({true, true, false, true, true, true}));
    QCOMPARE(journal.Error().problem, RecordProblem::File);
    QCOMPARE(journal.Error().path, journal.Path());
    // The reason is the system's text for EFBIG, the error a write past the file size limit gets.
    QCOMPARE(journal.Error().reason, qt_error_string(EFBIG));
    QVERIFY(!journal.IsOpen());
    // The header written before the failure remains in the file.
    QVERIFY(ReadBytes(journal.Path()).startsWith(kHeader));
#else
    QSKIP("needs a file size limit");
#endif
}

QTEST_APPLESS_MAIN(TestRunJournal)
#include "tst_runjournal.moc"
