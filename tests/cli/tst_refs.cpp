// vesk-cli refs: the register listed, shown and added to, and what each refusal says.
#include "CliProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Two register entries as INI files. kDpi's due date lies far ahead and kOld's lies in the past,
// so list marks only Old as expired.
const QByteArray kDpi = "name = DPI 620\nserial = 1234\ncertificate = C-1\n"
                        "calibrated = 2025-03-12\ndue = 2099-12-31\nuncertainty = 5 Pa\n";
const QByteArray kOld = "serial = 7\ncertificate = C-0\n"
                        "calibrated = 2019-01-01\ndue = 2020-01-01\nuncertainty = 0.1% rdg\n";

// True only when the file opened and every byte was written.
bool Write(const QString& path, const QByteArray& contents) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

class TestRefs : public QObject {
    Q_OBJECT
private slots:
    void refs_data();
    void refs();
};

// out and err are fragments that must appear. An empty out also demands an empty stdout, while an
// empty err checks nothing. Exit 7 marks a broken register file and 2 a usage error.
void TestRefs::refs_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("broken"); // a broken Broken.ini beside the two good entries
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out"); // found in stdout
    QTest::addColumn<QByteArray>("err"); // found in stderr
    const QStringList add{"refs",
                          "add",
                          "New",
                          "--serial",
                          "5",
                          "--certificate",
                          "C-5",
                          "--calibrated",
                          "2026-01-10",
                          "--due",
                          "2027-01-09",
                          "--uncertainty",
                          "0.01% rdg + 0.005 kPa"};
    // list prints name, serial, certificate and due date, tab-separated, with 'expired' added to a
    // past-due entry.
    QTest::newRow("list") << QStringList{"refs", "list"} << false << 0
                          << QByteArray("DPI 620\t1234\tC-1\t2099-12-31\n"
                                        "Old\t7\tC-0\t2020-01-01\texpired\n")
                          << QByteArray();
    // Broken.ini does not stop the good entries from being listed, yet the run ends 7 and names
    // the file and its missing field.
    QTest::newRow("list, a broken file")
        << QStringList{"refs", "list"} << true << 7 << QByteArray("Old\t7")
        << QByteArray("Broken.ini: serial: missing");
    // The uncertainty '5 Pa' comes back in the JSON with its unit.
    QTest::newRow("show") << QStringList{"refs", "show", "DPI 620"} << false << 0
                          << QByteArray("\"constant_unit\": \"Па\"") << QByteArray();
    QTest::newRow("show, expired") << QStringList{"refs", "show", "Old"} << false << 0
                                   << QByteArray("\"expired\": true") << QByteArray();
    QTest::newRow("show, unknown") << QStringList{"refs", "show", "DPI"} << false << 2
                                   << QByteArray() << QByteArray("no reference \"DPI\"");
    QTest::newRow("show, broken") << QStringList{"refs", "show", "Broken"} << true << 7
                                  << QByteArray() << QByteArray("Broken.ini: serial: missing");
    QTest::newRow("add") << add << false << 0 << QByteArray("/New.ini\n") << QByteArray();
    // Only the name argument contains 'New', so replaceInStrings changes the name alone.
    QTest::newRow("add, the name taken")
        << QStringList(add).replaceInStrings("New", "DPI 620") << false << 2 << QByteArray()
        << QByteArray("refs add: the register already holds \"DPI 620\"");
    QTest::newRow("add, a bad date")
        << QStringList(add).replaceInStrings("2027-01-09", "09.01.2027") << false << 2
        << QByteArray() << QByteArray("refs add: --due: not a date YYYY-MM-DD");
    // Drops --serial and its value.
    QTest::newRow("add, no serial") << add.mid(0, 3) + add.mid(5) << false << 2 << QByteArray()
                                    << QByteArray("refs add: --serial: missing");
    QTest::newRow("add, k zero") << add + QStringList{"--k", "0"} << false << 2 << QByteArray()
                                 << QByteArray("refs add: --k: not a coverage factor above 0");
    // An option of refs add given to list is refused with the command it belongs to; under another
    // command it is simply not an option.
    QTest::newRow("an option of add given to list")
        << QStringList{"refs", "list", "--due", "2027-01-09"} << false << 2 << QByteArray()
        << QByteArray("--due is an option of refs add");
    QTest::newRow("an option of refs given to verify")
        << QStringList{"verify", "--port", "COM1", "--due", "2027-01-09"} << false << 2
        << QByteArray() << QByteArray("--due is not an option of verify");
    QTest::newRow("no word") << QStringList{"refs"} << false << 2 << QByteArray()
                             << QByteArray("refs takes list, show NAME or add NAME");
    QTest::newRow("help") << QStringList{"--help"} << false << 0 << QByteArray("refs add NAME")
                          << QByteArray();
}

void TestRefs::refs() {
    QFETCH(QStringList, args);
    QFETCH(bool, broken);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    // Each row gets a fresh temporary home holding the register under config/vesk/references. All
    // three XDG variables point into it, away from the user's own folders.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = home.filePath(QStringLiteral("config/vesk/references"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(Write(folder + QStringLiteral("/DPI 620.ini"), kDpi));
    QVERIFY(Write(folder + QStringLiteral("/Old.ini"), kOld));
    if (broken)
        QVERIFY(Write(folder + QStringLiteral("/Broken.ini"), "certificate = C\n"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_DATA_DIRS"), home.filePath(QStringLiteral("system")));

    const CliResult result = RunCli(args, QByteArray(), environment);
    // Checked before the output, so a run that never ended fails first.
    QVERIFY(result.finished);
    QVERIFY2(result.out.contains(out), result.out.constData());
    QVERIFY2(result.err.contains(err), result.err.constData());
    QCOMPARE(result.exitCode, exitCode);
    // An empty expected out would match anything, so such rows also require stdout to be empty.
    if (out.isEmpty())
        QVERIFY(result.out.isEmpty());
}

QTEST_GUILESS_MAIN(TestRefs)
#include "tst_refs.moc"
