/*
 * Checks how instrument profiles are read. This covers the shipped "scpi" and "meter" profiles
 * found by name, a user file in the config home that replaces a shipped one, files loaded by path
 * with every supported key, and files refused with an error naming the bad key. It also checks
 * SetCommand's number formatting and the two reply parsers, ParseReading and ParseOutputState, on
 * accepted and rejected lines. initTestCase must run first, so that lookups by name see only the
 * source tree's profiles and the files that Write puts under the temporary directory.
 */
#include "InstrumentProfile.h"
#include "ReplyParser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestInstrumentProfile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void shipped_data();
    void shipped();
    void userProfileOverridesShipped();
    void written_data();
    void written();
    void broken_data();
    void broken();
    void setCommand_data();
    void setCommand();
    void reply_data();
    void reply();
    void outputState_data();
    void outputState();

private:
    QString Write(const QString& folder, const QString& name, const QByteArray& contents);
    QTemporaryDir home_;
};

void TestInstrumentProfile::initTestCase() {
    QVERIFY(home_.isValid());
    // Nothing installed on this machine may stand in for the source tree's profiles.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home_.filePath(QStringLiteral("data"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(home_.filePath(QStringLiteral("system"))));
}

QString TestInstrumentProfile::Write(const QString& folder, const QString& name,
                                     const QByteArray& contents) {
    // Creates the folder first. An empty path is returned if the file cannot be opened or is
    // written short.
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return QString();
    return path;
}

void TestInstrumentProfile::shipped_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("setCommand");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("outputQuery");
    QTest::newRow("scpi") << "scpi" << QStringList{":UNIT:PRES KPA"} << ":SOUR:PRES 1000.5"
                          << ":OUTP:STAT ON"
                          << ":OUTP:STAT OFF"
                          << ":OUTP:STAT?";
    // The meter profile has no set, start, stop or output query. Empty strings stand for those
    // absent keys and for CanSet() being false.
    QTest::newRow("meter") << "meter" << QStringList{} << ""
                           << ""
                           << ""
                           << "";
}

void TestInstrumentProfile::shipped() {
    QFETCH(QString, profile);
    QFETCH(QStringList, setup);
    QFETCH(QString, setCommand);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QString, outputQuery);
    InstrumentProfile read;
    QString error;
    QVERIFY2(LoadInstrumentProfile(profile, &read, &error), qPrintable(error));
    // Both shipped profiles share the port speed, line end, identification command and read
    // command.
    QCOMPARE(read.baud, 9600);
    QCOMPARE(read.lineEnd, QByteArray("\n"));
    QCOMPARE(read.identify, QStringLiteral("*IDN?"));
    QCOMPARE(read.read, QStringLiteral(":SENS:PRES?"));
    QCOMPARE(read.setup, setup);
    QCOMPARE(read.CanSet(), !setCommand.isEmpty());
    if (read.CanSet())
        QCOMPARE(read.SetCommand(1000.5), setCommand);
    QCOMPARE(read.start, start);
    QCOMPARE(read.stop, stop);
    QCOMPARE(read.outputQuery, outputQuery);
    QVERIFY(read.vent.isEmpty());
}

void TestInstrumentProfile::userProfileOverridesShipped() {
    // A file with the shipped profile's name in the user config folder is the one
    // LoadInstrumentProfile picks.
    const QString folder = home_.filePath(QStringLiteral("config/vesk/instruments"));
    const QString path =
        Write(folder, QStringLiteral("scpi.ini"),
              "baud = 19200\nread = :MEAS:PRES?\nset = :SP {value}\nstop = :OFF\n");
    QVERIFY(!path.isEmpty());
    InstrumentProfile read;
    QString error;
    const bool loaded = LoadInstrumentProfile(QStringLiteral("scpi"), &read, &error);
    // Removed before any check can return early, so this override never reaches a later test.
    QFile::remove(path);
    QVERIFY2(loaded, qPrintable(error));
    QCOMPARE(read.path, path);
    QCOMPARE(read.baud, 19200);
    QCOMPARE(read.read, QStringLiteral(":MEAS:PRES?"));
    // Empty because the user file has no setup key: the shipped values are not merged into an
    // overriding profile.
    QVERIFY(read.setup.isEmpty());
}

void TestInstrumentProfile::written_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("setCommand");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("vent");
    QTest::addColumn<QString>("outputQuery");
    QTest::newRow("several setup commands")
        << QByteArray("name = Bench\nsetup = :UNIT:PRES KPA, \":CONF 1,2\"\nread = R?\n") << "Bench"
        << QByteArray("\n") << QStringList{":UNIT:PRES KPA", ":CONF 1,2"} << "" << 1000 << ""
        << "";
    QTest::newRow("commas kept in a command")
        << QByteArray("set = SP {value},1\nstop = OFF\nread = R?\nline_end = crlf\n"
                      "timeout_ms = 250\n")
        << "user" << QByteArray("\r\n") << QStringList{} << "SP 12.25, 1" << 250 << ""
        << "";
    // Lines starting with ; or # are skipped. line_end names match in any case, as CR here and
    // crlf above both show.
    QTest::newRow("comment lines, CR")
        << QByteArray("; a meter\n# on CR\nline_end = CR\nread = R?\n") << "user"
        << QByteArray("\r") << QStringList{} << "" << 1000 << ""
        << "";
    // Only this row sets vent and output?; the others expect both empty and timeout_ms at its 1000
    // ms default.
    QTest::newRow("vent and output query")
        << QByteArray("set = SP {value}\nstop = OUT 0\nvent = VENT 1\noutput? = OUT?\nread = R?\n")
        << "user" << QByteArray("\n") << QStringList{} << "SP 12.25" << 1000 << "VENT 1"
        << "OUT?";
}

void TestInstrumentProfile::written() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, name);
    QFETCH(QByteArray, lineEnd);
    QFETCH(QStringList, setup);
    QFETCH(QString, setCommand);
    QFETCH(int, timeoutMs);
    QFETCH(QString, vent);
    QFETCH(QString, outputQuery);
    const QString path = Write(home_.filePath(QStringLiteral("written")), "user.ini", contents);
    InstrumentProfile read;
    QString error;
    // A path is given here instead of a profile name, and the file at that path is loaded.
    QVERIFY2(LoadInstrumentProfile(path, &read, &error), qPrintable(error));
    QCOMPARE(read.name, name);
    QCOMPARE(read.lineEnd, lineEnd);
    QCOMPARE(read.setup, setup);
    QCOMPARE(read.CanSet() ? read.SetCommand(12.25) : QString(), setCommand);
    QCOMPARE(read.timeoutMs, timeoutMs);
    QCOMPARE(read.vent, vent);
    QCOMPARE(read.outputQuery, outputQuery);
}

void TestInstrumentProfile::broken_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("key");
    // Each row must be refused with an error containing ": key: ", so the message points at the
    // offending key.
    QTest::newRow("no read") << QByteArray("name = x\nidentify = *IDN?\n") << "read";
    QTest::newRow("empty read") << QByteArray("read =\n") << "read";
    // 96OO ends in letters, not zeros.
    QTest::newRow("baud not a number") << QByteArray("baud = 96OO\nread = R?\n") << "baud";
    QTest::newRow("baud zero") << QByteArray("baud = 0\nread = R?\n") << "baud";
    // set must contain {value}, since SetCommand fills the number in there.
    QTest::newRow("set without value")
        << QByteArray("set = :SOUR:PRES 100\nstop = OFF\nread = R?\n") << "set";
    // Both set and start are refused without a stop command.
    QTest::newRow("set without stop") << QByteArray("set = SP {value}\nread = R?\n") << "stop";
    QTest::newRow("start without stop") << QByteArray("start = ON\nread = R?\n") << "stop";
    QTest::newRow("unknown line end") << QByteArray("line_end = NL\nread = R?\n") << "line_end";
    QTest::newRow("time-out in words")
        << QByteArray("timeout_ms = 1s\nread = R?\n") << "timeout_ms";
    // An unknown key is refused even when read is also present.
    QTest::newRow("misspelt key") << QByteArray("raed = R?\nread = R?\n") << "raed";
    QTest::newRow("keys in a section")
        << QByteArray("[port]\nbaud = 9600\nread = R?\n") << "port/baud";
}

void TestInstrumentProfile::broken() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, key);
    const QString path = Write(home_.filePath(QStringLiteral("broken")), "bad.ini", contents);
    InstrumentProfile read;
    QString error;
    QVERIFY(!LoadInstrumentProfile(path, &read, &error));
    QVERIFY2(error.contains(QStringLiteral(": %1: ").arg(key)), qPrintable(error));
}

void TestInstrumentProfile::setCommand_data() {
    QTest::addColumn<double>("kPa");
    QTest::addColumn<QString>("command");
    // Whole numbers lose their decimal point, so 1000.0 gives "1000".
    QTest::newRow("whole") << 1000.0 << ":SOUR:PRES 1000";
    QTest::newRow("fraction") << 0.25 << ":SOUR:PRES 0.25";
    QTest::newRow("vacuum") << -50.5 << ":SOUR:PRES -50.5";
    QTest::newRow("zero") << 0.0 << ":SOUR:PRES 0";
    // -0.00001 rounds to zero and is written "0", not "-0".
    QTest::newRow("below the last digit") << -0.00001 << ":SOUR:PRES 0";
}

void TestInstrumentProfile::setCommand() {
    QFETCH(double, kPa);
    QFETCH(QString, command);
    InstrumentProfile profile;
    profile.set = QStringLiteral(":SOUR:PRES {value}");
    QCOMPARE(profile.SetCommand(kPa), command);
}

void TestInstrumentProfile::reply_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("kPa");
    // A leading header word, surrounding spaces, a trailing unit and a carriage return are all
    // accepted around the number.
    QTest::newRow("with header") << QByteArray(":SENS:PRES 1000.0021") << true << 1000.0021;
    QTest::newRow("bare") << QByteArray("1000.0021") << true << 1000.0021;
    QTest::newRow("exponent") << QByteArray("+1.0000021E+03") << true << 1000.0021;
    QTest::newRow("spaces and a unit") << QByteArray("  PRES   -0.5  kPa \r") << true << -0.5;
    QTest::newRow("no leading digit") << QByteArray(".5") << true << 0.5;
    QTest::newRow("empty") << QByteArray("") << false << 0.0;
    QTest::newRow("header alone") << QByteArray(":SENS:PRES") << false << 0.0;
    QTest::newRow("word") << QByteArray("ERROR") << false << 0.0;
    QTest::newRow("scpi error") << QByteArray("-113,\"Undefined header\"") << false << 0.0;
    // The number must fill the line. Trailing characters, a digit-grouping comma or a cut-off
    // exponent all reject it.
    QTest::newRow("trailing junk") << QByteArray("1000.0021x") << false << 0.0;
    QTest::newRow("thousands separator") << QByteArray("1,000.5") << false << 0.0;
    QTest::newRow("half an exponent") << QByteArray("1e") << false << 0.0;
    // 9.91E+37 is refused even though it is well formed, and so is the word nan.
    QTest::newRow("scpi not a number") << QByteArray("9.91E+37") << false << 0.0;
    QTest::newRow("nan") << QByteArray("nan") << false << 0.0;
}

void TestInstrumentProfile::reply() {
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(double, kPa);
    const std::optional<double> value = ParseReading(line);
    QCOMPARE(value.has_value(), valid);
    if (valid)
        QCOMPARE(*value, kPa);
}

void TestInstrumentProfile::outputState_data() {
    QTest::addColumn<QByteArray>("line");
    // -1 stands for an empty optional, so all three outcomes compare as one int.
    QTest::addColumn<int>("state"); // -1: not an answer
    QTest::newRow("with header, off") << QByteArray(":OUTP:STAT OFF") << 0;
    QTest::newRow("with header, on") << QByteArray(":OUTP:STAT ON") << 1;
    // Digits and lower case count as answers, and a trailing carriage return is ignored.
    QTest::newRow("digit") << QByteArray("0\r") << 0;
    QTest::newRow("lower case") << QByteArray("on") << 1;
    QTest::newRow("empty") << QByteArray("") << -1;
    QTest::newRow("scpi error") << QByteArray("-113,\"Undefined header\"") << -1;
    // A pressure reading is not an answer about the output state.
    QTest::newRow("a reading") << QByteArray("1000.5") << -1;
}

void TestInstrumentProfile::outputState() {
    QFETCH(QByteArray, line);
    QFETCH(int, state);
    const std::optional<bool> on = ParseOutputState(line);
    QCOMPARE(on ? int(*on) : -1, state);
}

QTEST_GUILESS_MAIN(TestInstrumentProfile)
#include "tst_instrumentprofile.moc"
