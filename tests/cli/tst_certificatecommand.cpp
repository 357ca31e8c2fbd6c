// vesk-cli certificate as a lab uses it: a number from the store, the source and the PDF beside
// the records, the store told; files that make no one certificate refused before a number is
// taken; processes at once never given one number.
#include "CalibrationRecord.h"
#include "CertificateFixtures.h"
#include "CliProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace CertificateFixture;

namespace {

// Whole UTC hours on one fixed day give the record (10:00) and the as-left run (11:00) stable,
// ordered start times.
QDateTime At(int hour) {
    return QDateTime(QDate(2024, 5, 1), QTime(hour, 0), Qt::UTC);
}

} // namespace

class TestCertificateCommand : public QObject {
    Q_OBJECT

private slots:
    // Each test function gets a fresh temporary folder holding the store, lab.ini and the data
    // folder, so certificate numbering starts afresh in every test.
    void init();
    void issued();
    void refused_data();
    void refused();
    void lostNumberNotReused();
    void concurrentNumbersDiffer();

private:
    // An as-found run, its adjustment and the as-left run of serial; their paths in that order.
    QStringList Session(const QString& serial);
    QProcessEnvironment Environment(bool lab = true) const;
    QStringList Args(const QStringList& files) const;
    CliResult Cli(const QStringList& args, bool lab = true) const;

    std::unique_ptr<QTemporaryDir> dir_;
};

void TestCertificateCommand::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QDir().mkpath(dir_->filePath(QStringLiteral("config/vesk")));
    QFile lab(dir_->filePath(QStringLiteral("config/vesk/lab.ini")));
    QVERIFY(lab.open(QIODevice::WriteOnly));
    // The lab file under XDG_CONFIG_HOME/vesk supplies the name, the address and the prefix LAB
    // that every expected number begins with.
    lab.write("name = Лаборатория давления\naddress = г. Казань\nprefix = LAB\n");
}

// asLeft copies asFound, so the serial and session are shared, and then changes only the kind,
// start time and errors. The adjustment record carries the as-found report's path and SHA-256.
QStringList TestCertificateCommand::Session(const QString& serial) {
    const QString folder = dir_->filePath(serial);
    QDir().mkpath(folder);
    Run asFound;
    asFound.serial = serial;
    Run asLeft = asFound;
    asLeft.kind = QStringLiteral("as-left");
    asLeft.started = At(11);
    asLeft.errors = AsLeftErrors();
    const QString found = Write(folder, QStringLiteral("found.json"), Report(asFound));
    return {found,
            Write(folder, QStringLiteral("record.json"),
                  Record(serial, At(10), asFound.session, found, FileSha256(found))),
            Write(folder, QStringLiteral("left.json"), Report(asLeft))};
}

QProcessEnvironment TestCertificateCommand::Environment(bool lab) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Certificates land under data/vesk/certificates in the temporary folder. With lab false,
    // XDG_CONFIG_HOME points at a folder never created, so no lab file is found. VESK_STORE is
    // removed so only --store picks the store.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir_->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       dir_->filePath(lab ? QStringLiteral("config") : QStringLiteral("none")));
    environment.remove(QStringLiteral("VESK_STORE"));
    return environment;
}

QStringList TestCertificateCommand::Args(const QStringList& files) const {
    return QStringList{QStringLiteral("certificate")} + files +
           QStringList{QStringLiteral("--store"), dir_->filePath(QStringLiteral("lab.sqlite"))};
}

CliResult TestCertificateCommand::Cli(const QStringList& args, bool lab) const {
    return RunCli(args, QByteArray(), Environment(lab));
}

void TestCertificateCommand::issued() {
    const QStringList files = Session(QStringLiteral("00012345"));
    // The files are passed out of order (as-left, as-found, record), yet the sources below come
    // back as as-found, adjustment, as-left, so each role is taken from the file's content.
    const CliResult result = Cli(Args({files[2], files[0], files[1]})
                                 << QStringLiteral("--approver") << QStringLiteral("Петров П. П."));
    QCOMPARE(result.exitCode, 0);
    const QString number = QStringLiteral("LAB-%1-00001").arg(QDate::currentDate().year());
    const QString folder = dir_->filePath(QStringLiteral("data/vesk/certificates/00012345/"));
    // stdout must be exactly three lines: the number, then the source JSON path, then the PDF
    // path, both named after the number inside certificates/<serial>/.
    QCOMPARE(result.OutLines(), (QList<QByteArray>{("certificate " + number).toUtf8(),
                                                   ("source " + folder + number + ".json").toUtf8(),
                                                   ("pdf " + folder + number + ".pdf").toUtf8()}));
    const QJsonObject source = ReadJsonFile(folder + number + QStringLiteral(".json"));
    QCOMPARE(source.value("approver").toString(), QStringLiteral("Петров П. П."));
    QCOMPARE(source.value("lab").toObject().value("name").toString(),
             QStringLiteral("Лаборатория давления"));
    QStringList roles;
    for (const QJsonValue& file : source.value("sources").toArray())
        roles << file.toObject().value("role").toString() + QLatin1Char(' ') +
                     QFileInfo(file.toObject().value("path").toString()).fileName();
    QCOMPARE(roles,
             (QStringList{"as-found found.json", "adjustment record.json", "as-left left.json"}));

    // The PDF is checked through pdftotext's text. simplified folds the layout's runs of spaces,
    // so a label and its value match whatever the spacing.
    QProcess text;
    text.start(
        QStringLiteral("pdftotext"),
        {QStringLiteral("-layout"), folder + number + QStringLiteral(".pdf"), QStringLiteral("-")});
    QVERIFY(text.waitForFinished());
    const QString pages = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    QVERIFY2(pages.contains(QStringLiteral("№ ") + number), qPrintable(pages));
    QVERIFY2(pages.contains(QStringLiteral("SHA-256 записи: ") + FileSha256(files[1])),
             qPrintable(pages));

    // The store has the source as a certificate of the transducer, and the issue in its trail.
    const CliResult history =
        Cli({QStringLiteral("history"), QStringLiteral("00012345"), QStringLiteral("--json"),
             QStringLiteral("--store"), dir_->filePath(QStringLiteral("lab.sqlite"))});
    // The store's history for the serial shows exactly one run, the certificate, pointing at the
    // source JSON, and the audit output names both the issue and the number.
    QCOMPARE(history.exitCode, 0);
    const QJsonArray runs = QJsonDocument::fromJson(history.out).object().value("runs").toArray();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].toObject().value("kind").toString(), QStringLiteral("certificate"));
    QCOMPARE(runs[0].toObject().value("path").toString(), folder + number + ".json");
    const CliResult audit = Cli({QStringLiteral("audit"), QStringLiteral("--store"),
                                 dir_->filePath(QStringLiteral("lab.sqlite"))});
    QVERIFY2(audit.out.contains("certificate issued"), audit.out.constData());
    QVERIFY2(audit.out.contains(number.toUtf8()), audit.out.constData());
}

void TestCertificateCommand::refused_data() {
    QTest::addColumn<QString>("serials");  // the sessions whose files are given, "-" for none
    QTest::addColumn<QList<int>>("files"); // of the sessions' files, by index
    QTest::addColumn<bool>("lab");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // "-" yields no sessions, so the command gets no files at all.
    QTest::newRow("no files") << "-" << QList<int>{} << true << 2
                              << "certificate takes the session's reports";
    // With two sessions, all holds six paths, three per session: index 0 is the first session's
    // found.json and index 5 the second's left.json. %1 stands for the temporary folder and is
    // replaced in refused.
    QTest::newRow("different serials")
        << "00012345,00054321" << QList<int>{0, 5} << true << 7
        << "the files are of different transducers: %1/00012345/found.json (serial 00012345), "
           "%1/00054321/left.json (serial 00054321)";
    QTest::newRow("an as-left run alone")
        << "00012345" << QList<int>{2} << true << 7 << "left.json is an as-left run";
    QTest::newRow("no lab") << "00012345" << QList<int>{0, 1, 2} << false << 2 << "names no lab";
}

void TestCertificateCommand::refused() {
    QFETCH(QString, serials);
    QFETCH(QList<int>, files);
    QFETCH(bool, lab);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QStringList all;
    for (const QString& serial : serials.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (serial != QLatin1String("-"))
            all << Session(serial);
    QStringList given;
    for (int i : files)
        given << all[i];
    const CliResult result = Cli(Args(given), lab);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(message.replace(QLatin1String("%1"), dir_->path()).toUtf8()),
             result.err.constData());
    // A refusal prints nothing on stdout and never creates the certificates folder.
    QVERIFY(result.out.isEmpty());
    QVERIFY(!QFileInfo::exists(dir_->filePath(QStringLiteral("data/vesk/certificates"))));
    // No number was taken: the next certificate is the year's first.
    if (lab) {
        // A certificate can only be issued when a lab is configured. If the refused run had taken
        // a number, this one would end in 00002, not 00001.
        const CliResult next = Cli(Args(Session(QStringLiteral("00099999"))));
        QCOMPARE(next.exitCode, 0);
        QVERIFY2(next.out.startsWith("certificate LAB-"), next.out.constData());
        QVERIFY2(next.out.contains("-00001\n"), next.out.constData());
    }
}

// A certificate that could not be written keeps its number: the next one has another.
void TestCertificateCommand::lostNumberNotReused() {
    // A plain file where the certificates folder belongs makes writing the certificate fail, but
    // only after a number has been drawn from the store.
    const QString certificates = dir_->filePath(QStringLiteral("data/vesk/certificates"));
    QDir().mkpath(QFileInfo(certificates).path());
    QFile inTheWay(certificates);
    QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    inTheWay.close();
    const QStringList files = Session(QStringLiteral("00012345"));
    const QString year = QString::number(QDate::currentDate().year());
    const CliResult lost = Cli(Args(files));
    QCOMPARE(lost.exitCode, 9);
    QVERIFY2(lost.err.contains(("certificate LAB-" + year + "-00001 was not written").toUtf8()),
             lost.err.constData());
    // Once the file is removed the same files can be certified. The number is 00002 because the
    // lost 00001 stays used.
    QVERIFY(inTheWay.remove());
    const CliResult next = Cli(Args(files));
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(next.OutLines().value(0), ("certificate LAB-" + year + "-00002").toUtf8());
}

void TestCertificateCommand::concurrentNumbersDiffer() {
    // Four processes share one store and have serials 00010000 to 00010003. All are started before
    // any is finished, so their number requests can overlap.
    const int kProcesses = 4;
    std::vector<std::unique_ptr<CliProcess>> running;
    for (int i = 0; i < kProcesses; ++i) {
        running.push_back(std::make_unique<CliProcess>(
            Args(Session(QStringLiteral("0001000%1").arg(i))), Environment()));
        QVERIFY(running.back()->Start());
    }
    QSet<QByteArray> numbers;
    for (auto& cli : running) {
        const CliResult result = cli->Finish();
        QVERIFY2(result.exitCode == 0, result.err.constData());
        // value(0) is the "certificate <number>" line. A run without one gives an empty array, and
        // the set would merge duplicates, so a shortfall in size shows a repeated or missing
        // number.
        numbers.insert(result.OutLines().value(0));
    }
    QCOMPARE(numbers.size(), kProcesses);
}

QTEST_MAIN(TestCertificateCommand)
#include "tst_certificatecommand.moc"
