// lab.ini and the store it names: the keys as written, the store chosen in order, a connection
// string that holds a password refused without ever being repeated, and the store's commands
// refused before they touch a store.
#include "CliProcess.h"
#include "LabConfig.h"
#include "StoreLocation.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Each test slot runs once for each row its _data slot adds, and all four share folder_, so
// labFile deletes lab.ini before each row and commandRefused keeps the CLI's data and config
// folders inside folder_.
class TestLabConfig : public QObject {
    Q_OBJECT
private slots:
    void labFile_data();
    void labFile();
    void storeText_data();
    void storeText();
    void storeChosen_data();
    void storeChosen();
    void commandRefused_data();
    void commandRefused();

private:
    // Created once for the test object and deleted with it, so every row of every test sees the
    // same path and whatever earlier rows left there.
    QTemporaryDir folder_;
};

void TestLabConfig::labFile_data() {
    QTest::addColumn<QByteArray>("content");   // null: no file
    QTest::addColumn<QStringList>("expected"); // name, address, prefix, store, interval
    QTest::addColumn<QString>("problem");
    // These are the values expected when a key is absent: empty name, address and store, the
    // prefix VESK and 365 days. They follow the order of the expected column.
    const QStringList defaults{"", "", "VESK", "", "365"};
    QTest::newRow("no file") << QByteArray() << defaults << "";
    // accreditation is written but never compared, because the list holds only five fields. The
    // commas in the address must stay whole.
    QTest::newRow("every key, commas kept")
        << QByteArray("name = Лаборатория давления\n"
                      "address = г. Москва, ул. Ленина, 1\n"
                      "accreditation = RA.RU.000000\n"
                      "prefix = LAB\n"
                      "store = postgresql://bench@db/vesk?sslmode=require\n"
                      "interval = 180\n")
        << QStringList{"Лаборатория давления", "г. Москва, ул. Ленина, 1", "LAB",
                       "postgresql://bench@db/vesk?sslmode=require", "180"}
        << "";
    // Lines opening with # or ;, the [lab] header and the blank line are expected to be skipped.
    // The outer quotes are stripped but the inner spaces kept, and the unknown later_key raises no
    // problem.
    QTest::newRow("comments, a section and quotes")
        << QByteArray("# the lab\n; an old comment\n[lab]\n\nname = \"  Lab  \"\nlater_key = x\n")
        << QStringList{"  Lab  ", "", "VESK", "", "365"} << "";
    QTest::newRow("a bad interval keeps the default")
        << QByteArray("name = Lab\ninterval = a year\n")
        << QStringList{"Lab", "", "VESK", "", "365"}
        << "lab.ini:2: interval = a year is not a number of days";
    // Zero days is refused as well. Only the start of the message is fixed, so any reason may
    // follow.
    QTest::newRow("no days at all")
        << QByteArray("interval = 0\n") << defaults << "lab.ini:1: interval = 0";
    QTest::newRow("not a key line")
        << QByteArray("name Lab\n") << defaults << "lab.ini:1: not a \"key = value\" line";
}

void TestLabConfig::labFile() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    QFETCH(QString, problem);
    // Every row uses one path, so the file is removed first. The no-file row then cannot read a
    // lab.ini left by an earlier row.
    const QString path = folder_.filePath(QStringLiteral("lab.ini"));
    QFile::remove(path);
    // A null QByteArray means no file at all; an empty but non-null one would create an empty
    // lab.ini.
    if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const LabConfig lab = ReadLabConfig(path);
    // intervalDays is turned into text so that all five fields compare as one list, and a mismatch
    // prints both lists.
    QCOMPARE((QStringList{lab.name, lab.address, lab.prefix, lab.store,
                          QString::number(lab.intervalDays)}),
             expected);
    if (problem.isEmpty())
        QCOMPARE(lab.problems, QStringList());
    else {
        // A row that expects a problem expects exactly one. contains() lets the message carry more
        // than the fragment, and the whole message is printed if the check fails.
        QCOMPARE(lab.problems.size(), 1);
        QVERIFY2(lab.problems[0].contains(problem), qPrintable(lab.problems[0]));
    }
}

void TestLabConfig::storeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QStringList>("shownHolds"); // empty with a refusal
    QTest::addColumn<QString>("refusal");
    // The URI is expected to become quoted key='value' pairs, with connect_timeout=5 added
    // unquoted because the text gives none.
    QTest::newRow("URI") << "postgresql://bench@db.lab:5433/vesk?sslmode=require" << true
                         << QStringList{"host='db.lab'", "port='5433'",       "user='bench'",
                                        "dbname='vesk'", "sslmode='require'", "connect_timeout=5"}
                         << "";
    // A given connect_timeout stays as written, quoted as '2'. The count check in storeText proves
    // no default is added next to it.
    QTest::newRow("key and value pairs")
        << "host=/run/postgresql dbname=vesk connect_timeout=2" << true
        << QStringList{"host='/run/postgresql'", "dbname='vesk'", "connect_timeout='2'"} << "";
    QTest::newRow("a service") << "service=lab" << true << QStringList{"service='lab'"} << "";
    // The C++ literal holds dbname='it\'s'; the escaped quote must reach Shown() unchanged.
    QTest::newRow("a quote in a value")
        << "dbname='it\\'s' host=db" << true << QStringList{"dbname='it\\'s'"} << "";
    // A password in any form is refused, and the refusal names where a password belongs instead:
    // ~/.pgpass or PGPASSFILE.
    QTest::newRow("a password in the URI")
        << "postgresql://bench:s3cret@db/vesk" << true << QStringList() << "~/.pgpass";
    QTest::newRow("a password key")
        << "host=db password=s3cret" << true << QStringList() << "PGPASSFILE";
    // storeText checks every error text for s3cret, so this refusal must describe the string
    // without quoting it.
    QTest::newRow("a malformed string never repeats a secret")
        << "host=db password s3cret" << true << QStringList() << "not a valid libpq";
    QTest::newRow("a semicolon the driver would split")
        << "host=db options=-csearch_path=a;b" << true << QStringList() << "\";\"";
    // Text not taken as PostgreSQL is a SQLite path, and a leading sqlite: is dropped.
    QTest::newRow("sqlite: and a path")
        << "sqlite:/srv/lab/vesk.sqlite" << false << QStringList{"/srv/lab/vesk.sqlite"} << "";
    // The expected path is the one relative to the current directory of the test process, worked
    // out when the row is added.
    QTest::newRow("a relative path")
        << "lab.sqlite" << false << QStringList{QDir::current().filePath("lab.sqlite")} << "";
}

void TestLabConfig::storeText() {
    QFETCH(QString, text);
    QFETCH(bool, postgres);
    QFETCH(QStringList, shownHolds);
    QFETCH(QString, refusal);
    StoreLocation location;
    QString error;
    const bool parsed = ParseStoreText(text, &location, &error);
    // parsed must be true exactly when the row expects no refusal.
    QCOMPARE(parsed, refusal.isEmpty());
    if (!parsed) {
        QVERIFY2(error.contains(refusal), qPrintable(error));
        // Every refusal is checked for the secret, not only the rows about passwords.
        QVERIFY2(!error.contains(QLatin1String("s3cret")), qPrintable(error));
        return;
    }
    QCOMPARE(location.backend == StoreLocation::Backend::Postgres, postgres);
    // Each expected fragment need only appear somewhere in Shown(); their order is not checked.
    for (const QString& part : shownHolds)
        QVERIFY2(location.Shown().contains(part), qPrintable(location.Shown()));
    // PostgreSQL text shows exactly one connect_timeout, either given or added, and a SQLite path
    // shows none.
    QCOMPARE(location.Shown().count(QLatin1String("connect_timeout")), postgres ? 1 : 0);
}

void TestLabConfig::storeChosen_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("labStore");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("path");
    // The rows add sources from lowest to highest precedence: default, then lab.ini, then
    // VESK_STORE, then --store. Each row also sets every lower source, so only the right order
    // picks the expected path.
    QTest::newRow("the default") << ""
                                 << ""
                                 << ""
                                 << "default"
                                 << "/data/vesk.sqlite";
    QTest::newRow("lab.ini") << ""
                             << ""
                             << "/lab/a.sqlite"
                             << "lab.ini"
                             << "/lab/a.sqlite";
    QTest::newRow("VESK_STORE before lab.ini") << ""
                                               << "/env/b.sqlite"
                                               << "/lab/a.sqlite"
                                               << "VESK_STORE"
                                               << "/env/b.sqlite";
    QTest::newRow("--store before all") << "/cli/c.sqlite"
                                        << "/env/b.sqlite"
                                        << "/lab/a.sqlite"
                                        << "--store"
                                        << "/cli/c.sqlite";
}

void TestLabConfig::storeChosen() {
    QFETCH(QString, given);
    QFETCH(QString, environment);
    QFETCH(QString, labStore);
    QFETCH(QString, origin);
    QFETCH(QString, path);
    // The first two rows set VESK_STORE to an empty string rather than removing it, so an empty
    // variable must count as not set. The variable stays set in this process after the test.
    qputenv("VESK_STORE", environment.toUtf8());
    LabConfig lab;
    lab.store = labStore;
    StoreLocation location;
    QString error;
    // /data plays the data root, so the default row expects /data/vesk.sqlite.
    QVERIFY2(ResolveStoreLocation(given, lab, QStringLiteral("/data"), &location, &error),
             qPrintable(error));
    QCOMPARE(location.origin, origin);
    QCOMPARE(location.sqlitePath, path);
}

void TestLabConfig::commandRefused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("history without a serial")
        << QStringList{"history"} << 2 << "history takes one serial number";
    QTest::newRow("store without an action")
        << QStringList{"store"} << 2 << "store needs import, sync or info";
    QTest::newRow("an unknown store action")
        << QStringList{"store", "drop"} << 2 << "store drop: not import, sync or info";
    QTest::newRow("sync takes no folder")
        << QStringList{"store", "sync", "/tmp"} << 2 << "store sync takes no arguments";
    QTest::newRow("a check of part of the trail")
        << QStringList{"audit", "--verify", "--serial", "1"} << 2 << "no --serial or --since";
    QTest::newRow("an option of another command")
        << QStringList{"audit", "--json"} << 2 << "--json is not an option of audit";
    QTest::newRow("a date that is none")
        << QStringList{"audit", "--since", "yesterday"} << 2 << "--since takes a date";
    // -1 lies outside the range 0 to 36500.
    QTest::newRow("days before today") << QStringList{"due", "--within", "-1"} << 2
                                       << "--within takes a whole number from 0 to 36500";
    // A password on the command line is refused with 17, not 2.
    QTest::newRow("a password on the command line")
        << QStringList{"due", "--store", "postgresql://bench:s3cret@db/vesk"} << 17 << "~/.pgpass";
}

void TestLabConfig::commandRefused() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // The CLI runs as its own process with its XDG folders inside folder_, so it reads no real
    // lab.ini and could create a default store only under folder_.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder_.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       folder_.filePath(QStringLiteral("config")));
    // This removes a VESK_STORE inherited from the caller, or one left by storeChosen's qputenv,
    // which systemEnvironment would copy.
    environment.remove(QStringLiteral("VESK_STORE"));
    const CliResult result = RunCli(args, QByteArray(), environment);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(QString::fromUtf8(result.err).contains(message), result.err.constData());
    // A refusal prints nothing on standard output.
    QVERIFY(!result.err.contains("s3cret") && result.out.isEmpty());
    // With no data/vesk folder, the refusal came before any default store was created.
    QVERIFY(!QFileInfo::exists(folder_.filePath(QStringLiteral("data/vesk"))));
}

QTEST_GUILESS_MAIN(TestLabConfig)
#include "tst_labconfig.moc"
