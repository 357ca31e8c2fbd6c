/*
 * Renders verification reports and calibration records to PDF through RenderProtocol and checks
 * each page as text extracted by pdftotext. Report builds a verification report object from a list
 * of Point rows and a Kind. WithLigatureInHash turns that object into bytes whose SHA-256 holds
 * "ff". Write stores the bytes in the test's temporary folder, and Rendered turns them into layout
 * text. Calibration builds a record through CalibrationRecordToJson for the calibration page,
 * while the refused and unwritable cases call RenderProtocol directly and expect it to fail with
 * an error that begins with the offending path.
 */
#include "CalibrationRecord.h"
#include "PrintedProtocol.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One measuring point of a report: pass is stored only when complete is true, and an incomplete
// point gets no mean, error or pass keys at all.
struct Point {
    double nominal;
    double mean;
    bool pass;
    bool complete = true;
};

// What sets one report apart from another: how it ended and where its references came from.
struct Kind {
    // False makes the summary's verdict "incomplete" and adds reason as incomplete_reason.
    bool complete = true;
    QJsonObject cause;      // why it ended early, as a newer report keeps it
    QString reason;         // the same in English words, as every report has it
    QJsonObject instrument; // the reference instrument, when one gave the references
};

// A report as vesk-cli writes it, with a key this renderer does not know.
QJsonObject Report(const QList<Point>& points, const Kind& kind = {}) {
    QJsonArray array;
    int index = 0;
    for (const Point& p : points) {
        // Indexes run from 1 in list order; the reference copies the nominal and the single sample
        // sits 1.5 above it whatever the mean, so only mean and pass vary between points.
        QJsonObject point{{"index", ++index},
                          {"nominal", p.nominal},
                          {"reference", p.nominal},
                          {"reference_typed", false},
                          {"samples", QJsonArray{QJsonObject{{"time", "2024-05-01T09:01:00.000Z"},
                                                             {"value", p.nominal + 1.5}}}},
                          {"complete", p.complete},
                          {"retries", 0}};
        if (p.complete) {
            point.insert("mean", p.mean);
            point.insert("std_dev", 0.0);
            point.insert("error", p.mean - p.nominal);
            // Dividing by 2.5 gives the error as a percentage of the 250 span: mean 250.9 at
            // nominal 250 gives 0.9 and 0.36, which the pass row expects as 0.90 and 0.360 %.
            point.insert("error_percent", (p.mean - p.nominal) / 2.5);
            point.insert("pass", p.pass);
        }
        array.append(point);
    }
    // Counted from complete points only, so a list of two with one finished gives 1 against the
    // fixed 3 planned points, the "1 из 3" the cut-short conclusions expect.
    int measured = 0;
    for (const Point& p : points)
        measured += p.complete ? 1 : 0;
    // The summary's verdict follows only kind.complete, even in the row where a point fails.
    QJsonObject summary{{"verdict", kind.complete ? "pass" : "incomplete"},
                        {"complete", kind.complete},
                        {"points_planned", 3},
                        {"points_measured", measured}};
    if (!kind.complete)
        summary.insert("incomplete_reason", kind.reason);
    // Added only when given, so the older-report row carries just the English reason.
    if (!kind.cause.isEmpty())
        summary.insert("incomplete_cause", kind.cause);
    // tolerance_in_unit is 0.5 % of the 250 span, the ±1.25 the pass conclusion quotes;
    // points_planned above stays 3 whatever options.points says.
    QJsonObject report{
        {"format_version", 1},
        {"program", "vesk-cli"},
        {"program_version", "1.6"},
        {"started_utc", "2024-05-01T09:00:00.000Z"},
        {"finished_utc", "2024-05-01T09:05:00.000Z"},
        {"device", QJsonObject{{"type", "43"},
                               {"address", 1},
                               {"serial", "00012345"},
                               {"version", "1.05"},
                               {"range_low", 0},
                               {"range_high", 250},
                               {"unit_name", "кПа"},
                               {"decimals", 2}}},
        {"unit", "кПа"},
        {"span", 250},
        {"operator", "Иванов И. И."},
        {"options", QJsonObject{{"points", "0,125,250"},
                                {"tolerance", "0.5%"},
                                {"tolerance_in_unit", 1.25},
                                {"samples", 10},
                                {"settle_s", 5},
                                {"up_down", false}}},
        {"points", array},
        {"summary", summary},
    };
    // Absent unless given, so only the instrument row carries a reference instrument.
    if (!kind.instrument.isEmpty())
        report.insert("instrument", kind.instrument);
    return report;
}

// The report's bytes, padded until its SHA-256 holds "ff": a font with ligatures sets those two
// letters as one glyph, and the hash copied from the page no longer matches.
QByteArray WithLigatureInHash(const QJsonObject& report) {
    // Each appended newline is trailing whitespace a JSON parser skips, yet it changes the hash,
    // so the loop keeps trying until a digest holding "ff" turns up; these exact bytes are what
    // gets written and hashed.
    QByteArray bytes = QJsonDocument(report).toJson();
    while (!QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().contains("ff"))
        bytes.append('\n');
    return bytes;
}

// A written calibration record with a known serial, the factor 0.990099 as S and in the as-left
// table, and one marker value in the last cell of each table so the page's two tables can be told
// apart.
QJsonObject Calibration() {
    CalibrationRecord r;
    r.programTitle = QStringLiteral("АРМ Vesk");
    r.programVersion = QStringLiteral("1.6");
    r.serial = QStringLiteral("00054321");
    r.firmwareVersion = QStringLiteral("1.05");
    r.rangeHighKpa = 250.f;
    r.unitName = QStringLiteral("кПа");
    r.E1 = QStringLiteral("0");
    r.E2 = QStringLiteral("250");
    r.M1 = QStringLiteral("0.1");
    r.M2 = QStringLiteral("252.5");
    r.S = 0.990099f;
    r.asFound[0] = {1.f, 0.f, 0.f, 0.f, 0.f, 0.f};
    r.asLeft[0] = {0.990099f, 0.f, 0.f, 0.f, 0.f, 0.f};
    r.asFound[9][5] = 1234.5f;
    r.asLeft[9][5] = 5432.25f;
    r.outcome = RecordOutcome::Written;
    return CalibrationRecordToJson(r);
}

} // namespace

// Lets Kind travel through QTest data columns, which need a registered metatype.
Q_DECLARE_METATYPE(Kind)

class TestProtocols : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void verification_data();
    void verification();
    void calibrationHoldsBothTables();
    void refused_data();
    void refused();
    void unwritable_data();
    void unwritable();

private:
    QString Write(const QString& name, const QByteArray& bytes);
    // pdftotext -layout of the protocol rendered from the file.
    QString Rendered(const QString& jsonPath);

    // Holds every file the tests write; a rendered PDF sits beside its JSON as name.json.pdf, and
    // rows that reuse a name overwrite the earlier file.
    QTemporaryDir dir_;
};

// Stops the whole run up front when pdftotext is not on PATH, since every page check reads its
// output.
void TestProtocols::initTestCase() {
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
             "pdftotext is missing: scripts/setup installs poppler-utils");
}

// Returns the written file's full path, or an empty string when the file cannot be opened or is
// written short.
QString TestProtocols::Write(const QString& name, const QByteArray& bytes) {
    QFile file(dir_.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

// On a render failure the error is logged and an empty string returned, which the callers' checks
// then fail on. pdftotext writes to standard output through "-"; its exit status is not checked,
// so any failure shows up only as missing text.
QString TestProtocols::Rendered(const QString& jsonPath) {
    const QString pdf = jsonPath + QStringLiteral(".pdf");
    QString error;
    if (!RenderProtocol(jsonPath, pdf, &error)) {
        qWarning() << error;
        return QString();
    }
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    text.waitForFinished();
    return QString::fromUtf8(text.readAllStandardOutput());
}

// Each row gives the points, how the report ended, the verdict expected at the end of each point's
// line, a sentence that must appear in the page's whitespace-collapsed text, and the Latin words
// allowed on the page.
void TestProtocols::verification_data() {
    QTest::addColumn<QList<Point>>("points");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QStringList>("verdicts");
    QTest::addColumn<QString>("conclusion");
    QTest::addColumn<QStringList>("names"); // the Latin words the page may hold

    const QStringList names{"vesk-cli"};
    QTest::newRow("pass") << QList<Point>{{0, 0.2, true}, {125, 125.5, true}, {250, 250.9, true}}
                          << Kind{} << QStringList{"Годен", "Годен", "Годен"}
                          << "Заключение: Годен. Наибольшая погрешность 0.90 кПа (0.360 % "
                             "диапазона), допуск ±1.25 кПа (0.500 % диапазона)"
                          << names;
    QTest::newRow("one fails") << QList<Point>{{0, 0.2, true},
                                               {125, 127.5, false},
                                               {250, 250, true}}
                               << Kind{} << QStringList{"Годен", "Не годен", "Годен"}
                               << "Заключение: Не годен. Вне допуска 1 из 3 точек, наибольшая "
                                  "погрешность 2.50 кПа"
                               << names;
    // The second point is unfinished, so one of three planned points counts; the cause's kind and
    // port let the page word the reason in Russian instead of printing the English reason.
    QTest::newRow("cut short mid-point")
        << QList<Point>{{0, 0.2, true}, {125, 0, false, false}}
        << Kind{false,
                {{"kind", "no_reply"}, {"port", "COM200"}},
                "COM200: no reply from the device"}
        << QStringList{"Годен", "не измерена"}
        << "ПОВЕРКА НЕ ЗАВЕРШЕНА: измерено 1 из 3 точек (COM200: прибор не отвечает)"
        << (names + QStringList{"COM200"});
    // Complete with no cause or reason; only the instrument object is set, and its words join the
    // allowed Latin names.
    QTest::newRow("with an instrument")
        << QList<Point>{{0, -0.1, true}, {125, 125.1, true}, {250, 250.2, true}}
        << Kind{true,
                {},
                {},
                {{"profile", "pace"}, {"port", "COM201"}, {"identity", "Druck PACE5000"}}}
        << QStringList{"Годен", "Годен", "Годен"}
        << "Эталонный прибор: pace (Druck PACE5000), порт COM201"
        << (names + QStringList{"pace", "Druck", "PACE5000", "COM201"});
    // A report made before the reasons were kept as values still prints its own words.
    QTest::newRow("older report") << QList<Point>{{0, 0.2, true}, {125, 0, false, false}}
                                  << Kind{false, {}, "interrupted"}
                                  << QStringList{"Годен", "не измерена"}
                                  << "измерено 1 из 3 точек (interrupted)"
                                  << (names + QStringList{"interrupted"});
}

void TestProtocols::verification() {
    QFETCH(QList<Point>, points);
    QFETCH(Kind, kind);
    QFETCH(QStringList, verdicts);
    QFETCH(QString, conclusion);
    QFETCH(QStringList, names);

    // The file name comes from the row tag, so each row renders its own file.
    const QByteArray json = WithLigatureInHash(Report(points, kind));
    const QString path = Write(QStringLiteral("%1.json").arg(QTest::currentDataTag()), json);
    const QString text = Rendered(path);
    QVERIFY(!text.isEmpty());
    QVERIFY(text.contains(QStringLiteral("Протокол поверки")));
    QVERIFY(text.contains(QStringLiteral("00012345")));
    QVERIFY(text.contains(QStringLiteral("Иванов И. И.")));
    // simplified() folds the layout's line breaks and column padding into single spaces, so the
    // conclusion can be matched as one sentence.
    const QString flowing = text.simplified();
    QVERIFY2(flowing.contains(conclusion), qPrintable(flowing));
    // Each point's row: its number, its nominal and its verdict on one line; a point not
    // finished has no mean, deviation or error.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < points.size(); ++i) {
        // A complete point allows anything between nominal and verdict; an unfinished one must
        // show one number followed by exactly four dashes for the values it lacks.
        const QString measured = points[i].complete ? QStringLiteral("\\s.*\\s")
                                                    : QStringLiteral("\\s+[\\d.]+(\\s+—){4}\\s+");
        // Anchored to one whole line: for point 2 of the pass row the pattern needs the index 2,
        // the nominal 125 in QString's shortest form, then the measured part and the escaped
        // verdict.
        const QRegularExpression row(QStringLiteral("^\\s*%1\\s+%2%3%4\\s*$")
                                         .arg(i + 1)
                                         .arg(points[i].nominal)
                                         .arg(measured, QRegularExpression::escape(verdicts[i])));
        QVERIFY2(!lines.filter(row).isEmpty(), qPrintable(row.pattern()));
    }
    // Hashes the exact bytes written, padding included, which the page must print after "SHA-256:
    // ".
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
    QVERIFY2(text.contains(QStringLiteral("SHA-256: ") + sha), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("стр. 1 из ")));
    // Russian throughout, but for names: the file's, the hash's and the program's.
    QString words = text;
    // Removing each allowed name, the file name, the hash and its label leaves text that must be
    // free of Latin words; a lone Latin letter still passes, since the pattern needs two in a row.
    for (const QString& name : names + QStringList{QFileInfo(path).fileName(), sha, "SHA-256"})
        words.remove(name);
    const QRegularExpression latin(QStringLiteral("[A-Za-z]{2,}"));
    QVERIFY2(!latin.match(words).hasMatch(), qPrintable(latin.match(words).captured()));
}

void TestProtocols::calibrationHoldsBothTables() {
    // Written without hash padding; the page must place the 1234.5 marker between the two table
    // headings and the as-left values after the second.
    const QString path =
        Write(QStringLiteral("calibration.json"), QJsonDocument(Calibration()).toJson());
    const QString text = Rendered(path);
    QVERIFY(text.contains(QStringLiteral("Протокол подстройки")));
    QVERIFY(text.contains(QStringLiteral("00054321")));
    const int before = text.indexOf(QStringLiteral("Таблица коэффициентов до подстройки"));
    const int after = text.indexOf(QStringLiteral("Таблица коэффициентов после подстройки"));
    QVERIFY(before >= 0 && after > before);
    QVERIFY(text.indexOf(QStringLiteral("1234.5"), before) < after);
    QVERIFY(text.indexOf(QStringLiteral("5432.25"), after) > after);
    QVERIFY(text.indexOf(QStringLiteral("0.990099"), after) > after);
}

void TestProtocols::refused_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason");

    // Two inputs that parse but each lack one field: the calibration without serial, and a report
    // whose only point has a mean and no nominal.
    QJsonObject noKey = Calibration();
    noKey.remove(QStringLiteral("serial"));
    QJsonObject badPoint = Report({{0, 0, true}});
    badPoint.insert(QStringLiteral("points"), QJsonArray{QJsonObject{{"mean", 1}}});

    // Each expected reason is a substring of the error, checked after the path prefix.
    QTest::newRow("not JSON") << QByteArray("{\"points\": [") << "not JSON";
    QTest::newRow("array") << QByteArray("[1, 2]") << "not a JSON object";
    QTest::newRow("unknown") << QByteArray("{\"hello\": 1}")
                             << "neither a verification report nor a calibration record";
    QTest::newRow("record without serial")
        << QJsonDocument(noKey).toJson() << "calibration record: \"serial\" is missing";
    QTest::newRow("point without nominal")
        << QJsonDocument(badPoint).toJson() << "verification report: a point of \"points\"";
}

void TestProtocols::refused() {
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);

    // Every row uses the same names, so a PDF left behind by any refused render would also fail
    // the rows after it.
    const QString path = Write(QStringLiteral("broken.json"), json);
    const QString pdf = dir_.filePath(QStringLiteral("broken.pdf"));
    QString error;
    QVERIFY(!RenderProtocol(path, pdf, &error));
    QVERIFY2(error.startsWith(path + QStringLiteral(": ")), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(!QFile::exists(pdf));
}

// An absolute pdf path is used as it is; a relative one is made into a folder inside the temporary
// folder, so writing a file there fails.
void TestProtocols::unwritable_data() {
    QTest::addColumn<QString>("pdf");
    QTest::addColumn<QString>("reason");
    // A disk that is full takes nothing: no PDF of no bytes is taken for written.
    QTest::newRow("full disk") << "/dev/full"
                               << "No space left on device";
    // No reason is expected here: an empty string is contained in any error, so only the path
    // prefix is checked.
    QTest::newRow("a folder in the way") << "folder.pdf"
                                         << "";
}

void TestProtocols::unwritable() {
    QFETCH(QString, pdf);
    QFETCH(QString, reason);
    const QString path =
        Write(QStringLiteral("unwritable.json"), QJsonDocument(Report({{0, 0.2, true}})).toJson());
    if (!pdf.startsWith(QLatin1Char('/'))) {
        pdf = dir_.filePath(pdf);
        QVERIFY(QDir().mkpath(pdf));
    }
    QString error;
    QVERIFY(!RenderProtocol(path, pdf, &error));
    QVERIFY2(error.startsWith(pdf + QStringLiteral(": ")), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

QTEST_MAIN(TestProtocols)
#include "tst_protocols.moc"
