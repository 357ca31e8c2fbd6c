// The certificate as a reader gets it: the PDF's text, page by page.
#include "CalibrationRecord.h"
#include "CertificateFixtures.h"
#include "CertificateInputs.h"
#include "DecisionRule.h"
#include "PrintedProtocol.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace CertificateFixture;

namespace {

// The uncertainty statement is printed only when U was evaluated. The version-1 and free-text rows
// list it as absent.
const QString kStatement =
    QStringLiteral("Расширенная неопределённость U при k = 2, уровень доверия около 95 %");
// The certificate() test requires this mark exactly once, on the last page.
const QString kEndMark = QStringLiteral("— Конец сертификата —");

// A run's report, the adjustment's record written between the first and the last run.
struct Files {
    // runs are written in order. adjusted makes Issue write record.json right after run0.
    QList<Run> runs;
    bool adjusted = false;
};

// The start time is 11:00, after the record's 10:00 timestamp, so the as-left run follows the
// adjustment.
Run AsLeft() {
    Run run;
    run.kind = QStringLiteral("as-left");
    run.started = QDateTime(QDate(2024, 5, 1), QTime(11, 0), Qt::UTC);
    run.errors = AsLeftErrors();
    return run;
}

// Only version 2 sets kind to "verification"; version 1 leaves it empty.
Run Lone(int version, const QString& rule, Reference reference, bool conditions = true) {
    Run run;
    run.version = version;
    run.kind = version == 2 ? QStringLiteral("verification") : QString();
    run.rule = rule;
    run.reference = reference;
    run.conditions = conditions;
    return run;
}

// The last line of a page's body, above its two lines of footer.
QString LastBodyLine(const QString& page) {
    QStringList lines = page.split(QLatin1Char('\n'));
    // Blank lines are dropped first so that layout spacing does not shift the footer count.
    lines.removeIf([](const QString& line) { return line.trimmed().isEmpty(); });
    // Index size−3 skips the two footer lines. A page with fewer than three lines gives an empty
    // string, which matches no heading.
    return lines.size() > 2 ? lines[lines.size() - 3].trimmed() : QString();
}

QString Flowing(const QStringList& pages) {
    // Joining the pages and collapsing whitespace lets text that wraps across lines or pages still
    // match; the expected strings are simplified the same way.
    return pages.join(QLatin1Char(' ')).simplified();
}

} // namespace

// This lets Files be an addColumn type and be read with QFETCH.
Q_DECLARE_METATYPE(Files)

class TestCertificate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void certificate_data();
    void certificate();
    void printedSpanKeepsItsVerdict();
    void changedSourceRefused();

private:
    // The files written and made into a certificate's source; the paths of the files.
    QString Issue(const Files& files, QStringList* paths);
    // pdftotext -layout of each page of the certificate rendered from source.
    QStringList Pages(const QString& source);

    // Each issued certificate gets a numbered subfolder of this directory.
    QTemporaryDir dir_;
    // This counter names the folder and the certificate number. certificate() rebuilds the number
    // from it after Issue, so nothing may raise it in between.
    int issued_ = 0;
};

void TestCertificate::initTestCase() {
    // Without pdftotext no page can be read, so the whole case fails at the start.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
             "pdftotext is missing: scripts/setup installs poppler-utils");
}

QString TestCertificate::Issue(const Files& files, QStringList* paths) {
    const QString folder = dir_.filePath(QString::number(++issued_));
    QDir().mkpath(folder);
    for (int i = 0; i < files.runs.size(); ++i) {
        paths->append(Write(folder, QStringLiteral("run%1.json").arg(i), Report(files.runs[i])));
        // The record points to run0 by its path and SHA-256, so run0 must already be written; the
        // record thus sits between the first and the last run in paths.
        if (i == 0 && files.adjusted)
            paths->append(Write(folder, QStringLiteral("record.json"),
                                Record(files.runs[0].serial,
                                       QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC),
                                       files.runs[0].session, paths->constFirst(),
                                       FileSha256(paths->constFirst()))));
    }
    CertificateInputs inputs;
    QString error;
    // When the inputs cannot be gathered, the warning is logged and the empty path makes the
    // caller's check fail.
    if (!GatherCertificateInputs(*paths, &inputs, &error)) {
        qWarning() << error;
        return QString();
    }
    CertificateSource source;
    // The number is zero-padded to five digits: issue 3 gives LAB-2024-00003.
    source.number = QStringLiteral("LAB-2024-%1").arg(issued_, 5, 10, QLatin1Char('0'));
    source.serial = inputs.serial;
    source.sessionId = inputs.sessionId;
    source.labName = QStringLiteral("Лаборатория давления «Образец»");
    source.labAddress = QStringLiteral("г. Казань, ул. Примерная, д. 1");
    source.labAccreditation = QStringLiteral("Аттестат аккредитации RA.RU.000000");
    source.approver = QStringLiteral("Петров П. П.");
    source.sources = SourceFiles(inputs);
    RecordError written;
    // This returns the path of the written source, or an empty path with the reason in written.
    const QString path = CreateCertificateSource(&source, &written, folder);
    if (path.isEmpty())
        qWarning() << written.text();
    return path;
}

QStringList TestCertificate::Pages(const QString& source) {
    const QString pdf = source + QStringLiteral(".pdf");
    QString error;
    if (!RenderProtocol(source, pdf, &error)) {
        qWarning() << error;
        return {};
    }
    QProcess text;
    // "-" sends the text to standard output. -layout keeps columns apart, which the row regex in
    // printedSpanKeepsItsVerdict depends on.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    text.waitForFinished();
    // Pages are separated by form feeds; an empty tail after the last one is dropped so that the
    // count matches the footer's total.
    QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.constLast().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

void TestCertificate::certificate_data() {
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");

    Run asFound;
    const QString guarded = DecisionRuleStatement(DecisionRule::Guarded, QLocale::Russian);
    const QString simple = DecisionRuleStatement(DecisionRule::Simple, QLocale::Russian);
    // U at 0 and 1000 kPa worked by hand: u_ref 0.0025 and 0.0525 kPa with the resolution's,
    // the zero's, b' = 0.001 and h = 0.005 each over 2√3 give U = 0.005944 and 0.10505.
    QTest::newRow("as found, adjusted, as left")
        << Files{{asFound, AsLeft()}, true}
        << QStringList{"До подстройки",
                       "Подстройка",
                       "После подстройки",
                       "K = 1, S = 0.99953, O = -0.1315 кПа",
                       kStatement,
                       guarded,
                       "dkd-b по DKD-R 6-1; предварительных нагружений: 2 (выдержка 30 с); серий: "
                       "3",
                       "DPI-620 620-117 C-2024/117 02.05.2023 01.05.2025 0.01% rdg + 0.005 kPa 2",
                       "температура 21.5 °C, относительная влажность 45 %, атмосферное давление "
                       "99.8 кПа",
                       "Заказчик: ООО «Пример»",
                       "Калибровку выполнил Иванов И. И.",
                       "Утвердил Петров П. П.",
                       "Результат: не годен",
                       "Результат: годен",
                       "1 0 0.000 0.004 0.000 0.0060 0.010 годен",
                       "9 1000 1000.000 0.013 0.001 0.11 0.118 годен"}
        << QStringList{"не оценивалась", "не указаны"};
    // A version-1 report with no reference. The as-left copy takes only the later start time and
    // the as-left errors.
    Run oldFound = Lone(1, "simple", Reference::None);
    Run oldLeft = oldFound;
    oldLeft.started = AsLeft().started;
    oldLeft.errors = AsLeftErrors();
    QTest::newRow("version 1 reports around an adjustment")
        << Files{{oldFound, oldLeft}, true} << QStringList{"До подстройки",
                                                           "Подстройка",
                                                           "После подстройки",
                                                           "Результат: не годен",
                                                           "Результат: годен",
                                                           "Эталон не указан.",
                                                           simple,
                                                           "Исходные файлы"}
        << QStringList{kStatement};
    // Without an uncertainty budget the certificate says U was not evaluated and prints no
    // statement or budget section.
    QTest::newRow("version 1 report")
        << Files{{Lone(1, "simple", Reference::FreeText)}, false}
        << QStringList{"Результаты",
                       "Неопределённость измерений не оценивалась: отчёт run0.json не содержит "
                       "бюджета неопределённости.",
                       "по заданным точкам",
                       "Условия калибровки не указаны",
                       "Манометр МО-1226 — не внесён в реестр",
                       simple,
                       "1 0 0.000 0.120 0.012 не оценивалась — годен"}
        << QStringList{kStatement, "Бюджет неопределённости", "Подстройка"};
    QTest::newRow("free-text reference")
        << Files{{Lone(2, "simple", Reference::FreeText, false)}, false}
        << QStringList{"Неопределённость измерений не оценивалась: эталон не внесён в реестр "
                       "эталонов",
                       "Условия калибровки не указаны", "Бюджет неопределённости измерений",
                       "Неопределённость: не оценивалась", simple}
        << QStringList{kStatement};
    // An expired reference is used only with the operator's permission, and the nonbinary rule
    // gives a conditional verdict.
    QTest::newRow("expired reference")
        << Files{{Lone(2, "nonbinary", Reference::Expired)}, false}
        << QStringList{"30.04.2024, истёк",
                       "Эталон DPI-620 (сертификат C-2024/117): срок действия истёк 30.04.2024. "
                       "Использован с разрешения оператора (--allow-expired).",
                       "условно годен", kStatement}
        << QStringList{"не оценивалась"};
}

void TestCertificate::certificate() {
    QFETCH(Files, files);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);

    QStringList paths;
    const QString source = Issue(files, &paths);
    QVERIFY(!source.isEmpty());
    const QStringList pages = Pages(source);
    QVERIFY(!pages.isEmpty());
    // Issue has just raised issued_, so this is the number it gave the certificate.
    const QString number = QStringLiteral("LAB-2024-%1").arg(issued_, 5, 10, QLatin1Char('0'));
    for (int i = 0; i < pages.size(); ++i) {
        // Every page must carry the certificate number and an "page i of n" footer that matches
        // the real page count.
        QVERIFY2(pages[i].contains(QStringLiteral("Сертификат о калибровке № ") + number),
                 qPrintable(pages[i]));
        QVERIFY2(pages[i].contains(QStringLiteral("стр. %1 из %2").arg(i + 1).arg(pages.size())),
                 qPrintable(pages[i]));
    }
    // No heading is left at the foot of a page without what it heads.
    const QStringList headings{"Объект калибровки",  "Методика калибровки",   "Эталоны",
                               "Условия калибровки", "Результаты калибровки", "До подстройки",
                               "Подстройка",         "После подстройки",      "Исходные файлы"};
    for (const QString& page : pages)
        QVERIFY2(!headings.contains(LastBodyLine(page)), qPrintable(page));
    // The end mark closes the last page and no other.
    QCOMPARE(Flowing(pages).count(kEndMark), 1);
    QVERIFY2(pages.constLast().contains(kEndMark), qPrintable(pages.constLast()));
    // Every file's hash as it can be copied from the page.
    for (const QString& path : paths)
        QVERIFY2(Flowing(pages).contains(FileSha256(path)), qPrintable(path));
    const QString flowing = Flowing(pages);
    for (const QString& text : expected)
        QVERIFY2(flowing.contains(text.simplified()), qPrintable(text));
    // The absent texts are searched as given, without simplification.
    for (const QString& text : absent)
        QVERIFY2(!flowing.contains(text), qPrintable(text));
}

// Under the guarded rule a point passes when |Δp| + U ≤ T: a span a hair above T must not be
// printed as T, nor one a hair below it as more.
void TestCertificate::printedSpanKeepsItsVerdict() {
    Run run = Lone(2, "guarded", Reference::Registered);
    run.errors = AsLeftErrors();
    // Points 5 and 6 are errors[4] and errors[5]. Each is chosen so that |Δp| + Expanded lands
    // 4e-7 above or below kTolerance.
    run.errors[4] = kTolerance + 4e-7 - Expanded(4);
    run.errors[5] = kTolerance - 4e-7 - Expanded(5);
    QStringList paths;
    const QStringList pages = Pages(Issue(Files{{run}, false}, &paths));
    QVERIFY(!pages.isEmpty());
    const QString text = pages.join(QLatin1Char('\n'));
    // Reads the tolerance as printed, so the comparison uses rounded figures just as a reader
    // would.
    const QRegularExpression tolerance(QStringLiteral("Допуск T:\\s+±(\\S+) кПа"));
    const QString printedT = tolerance.match(text).captured(1);
    QVERIFY2(!printedT.isEmpty(), qPrintable(text));
    for (const auto& [point, verdict] : {std::pair{5, "не годен"}, std::pair{6, "годен"}}) {
        // Matches one results line: the point number, the nominal value ((point−1)·125, so 500 and
        // 625), four columns, the captured span, then the verdict at the end of the line.
        const QRegularExpression row(
            QStringLiteral("^\\s*%1\\s+%2\\s+(\\S+\\s+){4}(\\S+)\\s+%3\\s*$")
                .arg(point)
                .arg((point - 1) * 125)
                .arg(QString::fromUtf8(verdict)),
            QRegularExpression::MultilineOption);
        const QString span = row.match(text).captured(2);
        QVERIFY2(!span.isEmpty(), qPrintable(row.pattern()));
        // Point 5 must print a span above T, and point 6 a span at or below it.
        QCOMPARE(span.toDouble() <= printedT.toDouble(), point == 6);
    }
}

void TestCertificate::changedSourceRefused() {
    QStringList paths;
    const QString source = Issue(Files{{Lone(2, "guarded", Reference::Registered)}, false}, &paths);
    QVERIFY(!source.isEmpty());
    QFile file(paths.constFirst());
    QVERIFY(file.open(QIODevice::Append));
    // Appending a single newline changes run0.json's hash after the certificate was issued.
    file.write("\n");
    file.close();
    QString error;
    // Rendering checks each source file's hash and refuses with an error naming the changed path.
    QVERIFY(!RenderProtocol(source, source + QStringLiteral(".pdf"), &error));
    QVERIFY2(error.contains(paths.constFirst() +
                            QStringLiteral(" has changed since the certificate was issued")),
             qPrintable(error));
    // A refused render leaves no PDF behind.
    QVERIFY(!QFile::exists(source + QStringLiteral(".pdf")));
}

QTEST_MAIN(TestCertificate)
#include "tst_certificate.moc"
