// vesk --help and --version: answered without a window, also where there is no display, while
// Qt's own options still reach the application.
#include "CommandLine.h"

#include <QProcess>
#include <QTest>

// The tests check CommandLine::Reply directly, and also run the built program with its display
// removed.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void reply_data();
    void reply();
    void withoutDisplay_data();
    void withoutDisplay();
};

void TestCommandLine::reply_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("answer"); // "help", "version" or "" for starting the program

    // With no arguments, or only arguments that are not --help or --version, Reply returns no
    // value and the program starts.
    QTest::newRow("nothing") << QStringList{} << "";
    QTest::newRow("--help") << QStringList{"--help"} << "help";
    QTest::newRow("-h") << QStringList{"-h"} << "help";
    QTest::newRow("--version") << QStringList{"--version"} << "version";
    QTest::newRow("-v") << QStringList{"-v"} << "version";
    // Qt's own options ahead of --version must not hide it.
    QTest::newRow("after a Qt option") << QStringList{"-platform", "xcb", "--version"} << "version";
    // Read as bundles of one-letter options, these would hold an h or a v.
    QTest::newRow("-stylesheet") << QStringList{"-stylesheet", "look.qss"} << "";
    QTest::newRow("-reverse") << QStringList{"-reverse"} << "";
    // A bare word "help" is taken as a file, not as the option.
    QTest::newRow("a file") << QStringList{"help"} << "";
}

void TestCommandLine::reply() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, answer);
    // Reply expects the whole argument list, with the program name first, as main receives it.
    arguments.prepend(QStringLiteral("vesk"));
    const std::optional<QString> reply = CommandLine::Reply(arguments);
    if (answer.isEmpty()) {
        QVERIFY(!reply);
    } else if (answer == QLatin1String("version")) {
        // value_or makes a missing reply fail the comparison instead of throwing.
        QCOMPARE(reply.value_or(QString()), QStringLiteral("vesk " VESK_VERSION "\n"));
    } else {
        QVERIFY(reply);
        // The help text is only required to mention both options, so its wording can change.
        QVERIFY(reply->contains(QLatin1String("--version")));
        QVERIFY(reply->contains(QLatin1String("--help")));
    }
}

void TestCommandLine::withoutDisplay_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");
    QTest::newRow("--version") << "--version"
                               << "vesk " VESK_VERSION "\n";
    QTest::newRow("--help") << "--help"
                            << "operator's workstation";
}

void TestCommandLine::withoutDisplay() {
    QFETCH(QString, option);
    QFETCH(QString, expected);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With these variables gone, no window could be opened, so the program must answer before it
    // needs a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess vesk;
    vesk.setProcessEnvironment(environment);
    vesk.start(QStringLiteral(VESK_PATH), {option});
    // Ten seconds at most; a program that hangs waiting for a display fails here.
    QVERIFY(vesk.waitForFinished(10000));
    QCOMPARE(vesk.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vesk.exitCode(), 0);
    // Only part of the output must match, so the help row needs just the one phrase.
    QVERIFY2(QString::fromUtf8(vesk.readAllStandardOutput()).contains(expected),
             qPrintable(expected));
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
