// Which files make one certificate and in which roles, and the certificate's source on disk.
#include "CalibrationRecord.h"
#include "CertificateFixtures.h"
#include "CertificateInputs.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace CertificateFixture;

namespace {

// Builds a UTC time on one fixed day, so the runs and records in a row are ordered by hour and
// minute alone: At(9) is 9:00 and At(10, 5) is 10:05.
QDateTime At(int hour, int minute = 0) {
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute), Qt::UTC);
}

// A file of the test: a report of run, or a calibration record.
struct Given {
    // The file's name inside the row's folder; roles are compared by it, and a record's names
    // refers to a report by it.
    QString name;
    // For a report, the run that is written; for a record, Write passes only its serial and
    // session to Record().
    Run run;
    // Chooses which of the two the file is: Write writes reports from run and records from the
    // fields below.
    bool record = false;
    QDateTime time = At(10);      // the record's
    QString names;                // the record's as-found report: a name given, or "other"
    // Write adds an abandoned_at field when this is "abandoned", and source_path, source_sha256
    // and forced when kind is "restore".
    QString outcome = "written";  // the record's
    QString kind = "calibration"; // the record's
};

// A run of 40 minutes from hour:minute.
Given Report(const QString& name, const QString& kind, int hour, int minute = 0, int version = 2) {
    Given g;
    g.name = name;
    g.run.kind = kind;
    // The rows give version 1 runs an empty kind, and the roles test expects those runs to be
    // placed by their start times instead.
    g.run.version = version;
    g.run.started = At(hour, minute);
    return g;
}

// A record keeps the default Run's serial and session and the 10:00 time. It therefore matches
// reports made by Report unless a row changes one of them.
Given RecordOf(const QString& name, const QString& names = QString()) {
    Given g;
    g.name = name;
    g.record = true;
    g.names = names;
    return g;
}

// Takes g by value, so the shared asFound, record and asLeft stay unchanged. The rows pass
// captureless lambdas, which convert to this function pointer.
Given With(Given g, void (*change)(Given&)) {
    change(g);
    return g;
}

} // namespace

// Lets QList<Given> be used as a QTest data column.
Q_DECLARE_METATYPE(Given)

class TestCertificateSource : public QObject {
    Q_OBJECT

private slots:
    void roles_data();
    void roles();
    void sourceRoundTrip();
    void sourceRefused_data();
    void sourceRefused();

private:
    QStringList Write(const QList<Given>& files);

    // One temporary folder for the whole test object. Each row writes into a subfolder named by
    // its data tag, so rows that use the same file names do not collide.
    QTemporaryDir dir_;
};

// The reports first, so that a record can name one by its hash; the paths in the order given.
QStringList TestCertificateSource::Write(const QList<Given>& files) {
    const QString folder = dir_.filePath(QTest::currentDataTag());
    QDir().mkpath(folder);
    QStringList paths;
    for (const Given& g : files)
        paths << folder + QLatin1Char('/') + g.name;
    for (const Given& g : files)
        if (!g.record)
            CertificateFixture::Write(folder, g.name, CertificateFixture::Report(g.run));
    for (const Given& g : files) {
        if (!g.record)
            continue;
        // With an empty names the record gets no path and no hash, as with
        // RecordOf("record.json"). A name of "other" gives a path to a file that is never written.
        const QString named = g.names.isEmpty() ? QString() : folder + QLatin1Char('/') + g.names;
        // "other": a report that is not among the files.
        const QString sha = g.names == QLatin1String("other") ? QString(64, QLatin1Char('a'))
                            : named.isEmpty()                 ? QString()
                                                              : FileSha256(named);
        QJsonObject record = Record(g.run.serial, g.time, g.run.session, named, sha);
        record.insert("outcome", g.outcome);
        record.insert("kind", g.kind);
        // A restore record also carries a source file and a well-formed hash. The restore row only
        // checks that such a record is refused.
        if (g.kind == QLatin1String("restore")) {
            record.insert("source_path", "/records/old.json");
            record.insert("source_sha256", QString(64, QLatin1Char('b')));
            record.insert("forced", false);
        }
        if (g.outcome == QLatin1String("abandoned"))
            record.insert("abandoned_at", "row 3");
        CertificateFixture::Write(folder, g.name, record);
    }
    return paths;
}

// Each row lists its files in the order they are given to GatherCertificateInputs. An empty
// refusal means success is expected.
void TestCertificateSource::roles_data() {
    QTest::addColumn<QList<Given>>("files");
    QTest::addColumn<QStringList>("roles"); // by file name, in the certificate's order
    // A substring of the expected error; %1 stands for the row's folder.
    QTest::addColumn<QString>("refusal");

    // With the record's default time of 10:00, found.json starts at 9:00 and left.json at 11:00,
    // which puts them before and after the adjustment.
    const Given asFound = Report("found.json", "as-found", 9);
    const Given asLeft = Report("left.json", "as-left", 11);
    const Given record = RecordOf("record.json", "found.json");

    QTest::newRow("a lone run") << QList<Given>{Report("run.json", "verification", 9)}
                                << QStringList{"verification run.json"} << QString();
    QTest::newRow("a lone run of version 1") << QList<Given>{Report("run.json", "", 9, 0, 1)}
                                             << QStringList{"verification run.json"} << QString();
    QTest::newRow("an as-found run that needed no adjustment")
        << QList<Given>{asFound} << QStringList{"as-found found.json"} << QString();
    // The input order does not matter: the expected roles always come out as as-found, adjustment,
    // as-left.
    QTest::newRow("as-left, record, as-found in any order")
        << QList<Given>{asLeft, record, asFound}
        << QStringList{"as-found found.json", "adjustment record.json", "as-left left.json"}
        << QString();
    // Version 1 runs with an empty kind: early.json at 9:00 comes before the 10:00 record and
    // becomes as-found, and late.json at 11:00 becomes as-left, although the record names no
    // report.
    QTest::newRow("version 1 runs placed by their times")
        << QList<Given>{Report("late.json", "", 11, 0, 1), Report("early.json", "", 9, 0, 1),
                        RecordOf("record.json")}
        << QStringList{"as-found early.json", "adjustment record.json", "as-left late.json"}
        << QString();
    // Without any as-found run, an adjustment followed by its as-left run is still accepted.
    QTest::newRow("an as-left run and its record")
        << QList<Given>{asLeft, RecordOf("record.json")}
        << QStringList{"adjustment record.json", "as-left left.json"} << QString();
    // Only the record's serial is 12345. The runs keep the default, which the next row's message
    // shows as 00012345, so leading zeros must not count as a difference.
    QTest::newRow("serials with and without leading zeros")
        << QList<Given>{asFound, With(record, [](Given& g) { g.run.serial = "12345"; }), asLeft}
        << QStringList{"as-found found.json", "adjustment record.json", "as-left left.json"}
        << QString();

    const QStringList none;
    // Here the serials differ beyond leading zeros, and the expected message lists each path with
    // its serial.
    QTest::newRow("different serials")
        << QList<Given>{asFound, With(asLeft, [](Given& g) { g.run.serial = "00054321"; })} << none
        << "the files are of different transducers: %1/found.json (serial 00012345), "
           "%1/left.json (serial 00054321)";
    // Only the as-left run's session differs. The refusal is matched on its fixed prefix alone.
    QTest::newRow("different sessions")
        << QList<Given>{asFound, record, With(asLeft, [](Given& g) { g.run.session = "other"; })}
        << none << "the files are of different sessions: ";
    QTest::newRow("two runs and no record")
        << QList<Given>{asFound, asLeft} << none << "2 runs and no calibration record";
    QTest::newRow("an as-left run without its record")
        << QList<Given>{asLeft} << none
        << "left.json is an as-left run: give the calibration "
           "record";
    QTest::newRow("a record without its as-left run")
        << QList<Given>{asFound, record} << none << "record.json has no as-left run";
    // The record names a path that is not written and a hash of 64 'a' characters. No given file
    // has that hash, so found.json cannot be the named run.
    QTest::newRow("an as-found run the record does not name")
        << QList<Given>{asFound, RecordOf("record.json", "other"), asLeft} << none
        << "found.json is not the as-found run the adjustment";
    // This is the same record as in the previous row, but with no as-found run given at all.
    QTest::newRow("the named as-found run not given")
        << QList<Given>{RecordOf("record.json", "other"), asLeft} << none << "give that report too";
    // found.json starts at 10:00, the record's own time, so it cannot have ended before the
    // adjustment.
    QTest::newRow("an as-found run that ended after the adjustment")
        << QList<Given>{Report("found.json", "as-found", 10), record, asLeft} << none
        << "found.json is an as-found run but ended after the adjustment";
    // mid.json is a version 1 run starting at 9:50, ten minutes before the 10:00 record, so being
    // placed by time puts it across the adjustment.
    QTest::newRow("a run while the adjustment was written")
        << QList<Given>{Report("found.json", "", 9, 0, 1), RecordOf("record.json"),
                        Report("mid.json", "", 9, 50, 1)}
        << none << "mid.json ran while the adjustment";
    QTest::newRow("a restore record")
        << QList<Given>{asFound, With(record, [](Given& g) { g.kind = "restore"; }), asLeft} << none
        << "record.json is the record of a restore";
    QTest::newRow("a table not written")
        << QList<Given>{asFound, With(record, [](Given& g) { g.outcome = "abandoned"; }), asLeft}
        << none << "record.json: the adjustment's table was not written (abandoned)";
    // The second record is five minutes later, at 10:05, and names the same as-found run.
    QTest::newRow("two records") << QList<Given>{asFound, record,
                                                 With(RecordOf("again.json", "found.json"),
                                                      [](Given& g) { g.time = At(10, 5); }),
                                                 asLeft}
                                 << none << "are both calibration records";
    // The same Given twice writes one file and yields its path twice.
    QTest::newRow("one file twice")
        << QList<Given>{asFound, asFound} << none << "are the same file";
}

void TestCertificateSource::roles() {
    QFETCH(QList<Given>, files);
    QFETCH(QStringList, roles);
    QFETCH(QString, refusal);

    const QStringList paths = Write(files);
    CertificateInputs inputs;
    QString error;
    const bool made = GatherCertificateInputs(paths, &inputs, &error);
    if (!refusal.isEmpty()) {
        QVERIFY(!made);
        const QString folder = dir_.filePath(QTest::currentDataTag());
        // The %1 in the expected message is replaced by this row's folder, the same path Write
        // built, before the substring check.
        QVERIFY2(error.contains(QString(refusal).replace(QLatin1String("%1"), folder)),
                 qPrintable(error));
        return;
    }
    QVERIFY2(made, qPrintable(error));
    QStringList found;
    for (const CertificateInput& f : inputs.files)
        found << SourceRoleName(f.role) + QLatin1Char(' ') + QFileInfo(f.path).fileName();
    QCOMPARE(found, roles);
    // All accepted rows use the default session, so the gathered session must equal a fresh Run's.
    QCOMPARE(inputs.sessionId, Run().session);
}

void TestCertificateSource::sourceRoundTrip() {
    CertificateSource source;
    source.number = QStringLiteral("VESK-2024-00007");
    source.issued = At(12);
    source.serial = QStringLiteral("00012345");
    source.labName = QStringLiteral("Лаборатория");
    source.sources = {{SourceRole::Verification, QStringLiteral("/data/run.json"),
                       QString(64, QLatin1Char('c'))}};
    const QString root = dir_.filePath(QStringLiteral("round"));
    RecordError error;
    // The file goes to root/certificates/<serial>/<number>.json, and source.pdf is filled with the
    // same stem ending in .pdf.
    const QString path = CreateCertificateSource(&source, &error, root);
    QCOMPARE(path, root + QStringLiteral("/certificates/00012345/VESK-2024-00007.json"));
    QCOMPARE(source.pdf, root + QStringLiteral("/certificates/00012345/VESK-2024-00007.pdf"));
    CertificateSource back;
    QVERIFY2(ReadCertificateSource(path, &back, &error), qPrintable(error.text()));
    // Comparing the JSON forms checks that every field, including the non-ASCII lab name, survives
    // the write and the read.
    QCOMPARE(CertificateSourceToJson(back), CertificateSourceToJson(source));

    // A number is never given twice; the first certificate stays as it was.
    const QString before = FileSha256(path);
    // The approver changes so that an overwrite would alter the file's hash. The final hash
    // comparison shows that no overwrite took place.
    source.approver = QStringLiteral("Петров П. П.");
    QVERIFY(CreateCertificateSource(&source, &error, root).isEmpty());
    QVERIFY2(error.reason.contains(QStringLiteral("a certificate of this number exists")),
             qPrintable(error.text()));
    QCOMPARE(FileSha256(path), before);
}

// Each row starts from a valid source and changes one key, so that the reason names only that key.
void TestCertificateSource::sourceRefused_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value"); // undefined: the key removed
    QTest::addColumn<QString>("reason");

    // The year has two digits and the counter one, which the reason compares against the required
    // pattern.
    QTest::newRow("number") << "number" << QJsonValue("VESK-24-1")
                            << "\"number\" is \"VESK-24-1\", not <prefix>-<year>-<5 digits>";
    QTest::newRow("time") << "issued_utc" << QJsonValue("yesterday")
                          << "\"issued_utc\" is not an ISO 8601 time";
    QTest::newRow("lab") << "lab" << QJsonValue(QJsonObject{{"name", "Лаборатория"}})
                         << "\"lab.address\" is missing";
    // A format_version of 2 is refused; only 1 is read.
    QTest::newRow("version") << "format_version" << QJsonValue(2) << "\"format_version\" is not 1";
    QTest::newRow("relative path")
        << "sources"
        << QJsonValue(QJsonArray{QJsonObject{
               {"role", "verification"}, {"path", "run.json"}, {"sha256", QString(64, 'c')}}})
        << "\"sources[0].path\" is not an absolute path";
    QTest::newRow("short hash") << "sources"
                                << QJsonValue(QJsonArray{QJsonObject{{"role", "verification"},
                                                                     {"path", "/run.json"},
                                                                     {"sha256", "abc"}}})
                                << "\"sources[0].sha256\" is not 64 hex digits";
    // The list puts as-left before adjustment, the reverse of the certificate order the roles test
    // expects.
    QTest::newRow("as-left before as-found")
        << "sources"
        << QJsonValue(QJsonArray{
               QJsonObject{{"role", "as-left"}, {"path", "/b.json"}, {"sha256", QString(64, 'c')}},
               QJsonObject{
                   {"role", "adjustment"}, {"path", "/r.json"}, {"sha256", QString(64, 'd')}}})
        << "\"sources\" are not one verification";
    // QJsonValue() is null, which sourceRefused takes as removing the key, so serial is absent
    // rather than null.
    QTest::newRow("serial") << "serial" << QJsonValue() << "\"serial\" is missing";
}

// Builds JSON from a minimal valid source, applies the row's change, and expects the parse to fail
// with the reason as a substring.
void TestCertificateSource::sourceRefused() {
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, reason);

    CertificateSource source;
    source.number = QStringLiteral("VESK-2024-00001");
    source.serial = QStringLiteral("00012345");
    source.sources = {
        {SourceRole::Verification, QStringLiteral("/run.json"), QString(64, QLatin1Char('c'))}};
    QJsonObject json = CertificateSourceToJson(source);
    // A null value, from a default QJsonValue, removes the key instead of inserting a null.
    if (value.isNull())
        json.remove(key);
    else
        json.insert(key, value);
    CertificateSource read;
    RecordError error;
    QVERIFY(!CertificateSourceFromJson(json, &read, &error));
    QVERIFY2(error.reason.contains(reason), qPrintable(error.reason));
}

QTEST_MAIN(TestCertificateSource)
#include "tst_certificatesource.moc"
