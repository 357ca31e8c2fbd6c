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

struct Point {
    double nominal;
    double mean;
    bool pass;
    bool complete = true;
};

// A report as vesk-cli writes it, with a key this renderer does not know.
QJsonObject Report(const QList<Point>& points, bool complete) {
    QJsonArray array;
    int index = 0;
    for (const Point& p : points) {
        QJsonObject point{{"index", ++index},
                          {"nominal", p.nominal},
                          {"reference", p.nominal},
                          {"reference_typed", false},
                          {"samples", QJsonArray()},
                          {"complete", p.complete},
                          {"retries", 0}};
        if (p.complete) {
            point.insert("mean", p.mean);
            point.insert("std_dev", 0.0);
            point.insert("error", p.mean - p.nominal);
            point.insert("error_percent", (p.mean - p.nominal) / 2.5);
            point.insert("pass", p.pass);
        }
        array.append(point);
    }
    QJsonObject summary{{"verdict", complete ? "pass" : "incomplete"},
                        {"complete", complete},
                        {"points_planned", 3},
                        {"points_measured", int(points.size())}};
    if (!complete)
        summary.insert("incomplete_reason", "interrupted");
    return {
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
}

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

    QTemporaryDir dir_;
};

void TestProtocols::initTestCase() {
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
             "pdftotext is missing: scripts/setup installs poppler-utils");
}

QString TestProtocols::Write(const QString& name, const QByteArray& bytes) {
    QFile file(dir_.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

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

void TestProtocols::verification_data() {
    QTest::addColumn<QList<Point>>("points");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QStringList>("verdicts");
    QTest::addColumn<QString>("conclusion");

    QTest::newRow("pass") << QList<Point>{{0, 0.2, true}, {125, 125.5, true}, {250, 250.9, true}}
                          << true << QStringList{"Годен", "Годен", "Годен"} << "Заключение: Годен";
    QTest::newRow("one fails") << QList<Point>{{0, 0.2, true},
                                               {125, 127.5, false},
                                               {250, 250, true}}
                               << true << QStringList{"Годен", "Не годен", "Годен"}
                               << "Заключение: Не годен";
    QTest::newRow("incomplete") << QList<Point>{{0, 0.2, true}, {125, 0, false, false}} << false
                                << QStringList{"Годен", "не измерена"} << "ПОВЕРКА НЕ ЗАВЕРШЕНА";
}

void TestProtocols::verification() {
    QFETCH(QList<Point>, points);
    QFETCH(bool, complete);
    QFETCH(QStringList, verdicts);
    QFETCH(QString, conclusion);

    const QByteArray json = QJsonDocument(Report(points, complete)).toJson();
    const QString path = Write(QStringLiteral("%1.json").arg(QTest::currentDataTag()), json);
    const QString text = Rendered(path);
    QVERIFY(!text.isEmpty());
    QVERIFY(text.contains(QStringLiteral("Протокол поверки")));
    QVERIFY(text.contains(QStringLiteral("00012345")));
    QVERIFY(text.contains(QStringLiteral("Иванов И. И.")));
    QVERIFY(text.contains(conclusion));
    // Each point's row: its number, its nominal and its verdict on one line.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < points.size(); ++i) {
        const QRegularExpression row(QStringLiteral("^\\s*%1\\s+%2\\s.*\\s%3\\s*$")
                                         .arg(i + 1)
                                         .arg(points[i].nominal)
                                         .arg(QRegularExpression::escape(verdicts[i])));
        QVERIFY2(!lines.filter(row).isEmpty(), qPrintable(row.pattern()));
    }
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
    QVERIFY(text.contains(QStringLiteral("SHA-256: ") + sha));
    QVERIFY(text.contains(QStringLiteral("стр. 1 из ")));
}

void TestProtocols::calibrationHoldsBothTables() {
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

    QJsonObject noKey = Calibration();
    noKey.remove(QStringLiteral("serial"));
    QJsonObject badPoint = Report({{0, 0, true}}, true);
    badPoint.insert(QStringLiteral("points"), QJsonArray{QJsonObject{{"mean", 1}}});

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

    const QString path = Write(QStringLiteral("broken.json"), json);
    const QString pdf = dir_.filePath(QStringLiteral("broken.pdf"));
    QString error;
    QVERIFY(!RenderProtocol(path, pdf, &error));
    QVERIFY2(error.startsWith(path + QStringLiteral(": ")), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(!QFile::exists(pdf));
}

void TestProtocols::unwritable_data() {
    QTest::addColumn<QString>("pdf");
    QTest::addColumn<QString>("reason");
    // A disk that is full takes nothing: no PDF of no bytes is taken for written.
    QTest::newRow("full disk") << "/dev/full"
                               << "No space left on device";
    QTest::newRow("a folder in the way") << "folder.pdf"
                                         << "";
}

void TestProtocols::unwritable() {
    QFETCH(QString, pdf);
    QFETCH(QString, reason);
    const QString path = Write(QStringLiteral("unwritable.json"),
                               QJsonDocument(Report({{0, 0.2, true}}, true)).toJson());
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
