/*
 * Tests PortNames, which maps COM numbers to device paths. Numbers 1–64 map to ttyS0–63, 65–128 to
 * ttyUSB0–63 and 129–192 to ttyACM0–63. A symbolic link named COMn in LinkFolder takes precedence
 * over the device rule, and it is the only source for numbers up to 264. initTestCase points
 * XDG_RUNTIME_DIR at a temporary folder once, and every later test creates its links in the
 * resulting LinkFolder and removes them afterwards. The tests also cover canonical resolution
 * through links, parsing of port names, and the listing of ports that exist.
 */
#include "PortNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestPortNames : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void deviceRule_data();
    void deviceRule();
    void linkComesFirst_data();
    void linkComesFirst();
    void deviceNames_data();
    void deviceNames();
    void existingPorts_data();
    void existingPorts();

private:
    // runtime_ becomes XDG_RUNTIME_DIR for the whole run, and devices_ holds the files that links
    // point to; both are deleted with the test object.
    QTemporaryDir runtime_;
    QTemporaryDir devices_;
};

void TestPortNames::initTestCase() {
    QVERIFY(runtime_.isValid() && devices_.isValid());
    // The variable must be set before LinkFolder is first used, because the folder is derived from
    // it, as the next check confirms.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    QVERIFY(QDir().mkpath(PortNames::LinkFolder()));
    QCOMPARE(PortNames::LinkFolder(), runtime_.path() + "/vesk-ports");
}

void TestPortNames::deviceRule_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    QTest::newRow("COM1") << 1 << "/dev/ttyS0";
    QTest::newRow("COM64") << 64 << "/dev/ttyS63";
    QTest::newRow("COM65") << 65 << "/dev/ttyUSB0";
    QTest::newRow("COM128") << 128 << "/dev/ttyUSB63";
    QTest::newRow("COM129") << 129 << "/dev/ttyACM0";
    QTest::newRow("COM192") << 192 << "/dev/ttyACM63";
    // Numbers past 192 have no device rule, so without a link they give an empty path, and so does
    // 0.
    QTest::newRow("COM193 only as a link") << 193 << "";
    QTest::newRow("COM264 only as a link") << 264 << "";
    QTest::newRow("COM0") << 0 << "";
}

void TestPortNames::deviceRule() {
    QFETCH(int, port);
    QFETCH(QString, path);
    QCOMPARE(PortNames::PortPath(port), path);
}

void TestPortNames::linkComesFirst_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("over a device number") << 3 << true;
    QTest::newRow("beyond the device numbers") << 250 << true;
    QTest::newRow("dangling") << 70 << false;
}

void TestPortNames::linkComesFirst() {
    QFETCH(int, port);
    QFETCH(bool, targetExists);
    const QString target = devices_.filePath(QStringLiteral("tty%1").arg(port));
    if (targetExists) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString link = PortNames::LinkFolder() + QStringLiteral("/COM%1").arg(port);
    // The link is created even when its target is missing, which gives the dangling case.
    QVERIFY(QFile::link(target, link));

    // PortPath returns the link itself, while the canonical lookups follow it and come back empty
    // when its target is gone.
    QCOMPARE(PortNames::PortPath(port), link);
    const QString canonical = targetExists ? QFileInfo(target).canonicalFilePath() : QString();
    QCOMPARE(PortNames::CanonicalPortPath(port), canonical);
    // The C++ literal here is the name \\.\COMn, which ResolveDeviceName is expected to accept.
    QCOMPARE(PortNames::ResolveDeviceName(QStringLiteral("\\\\.\\COM%1").arg(port)), canonical);
    QCOMPARE(PortNames::DescribePort(port).devicePath, canonical);
    QFile::remove(link);
}

void TestPortNames::deviceNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("port");
    QTest::newRow("\\\\.\\COM3") << "\\\\.\\COM3" << 3;
    QTest::newRow("COM10") << "COM10" << 10;
    QTest::newRow("COM without number") << "COM" << 0;
    QTest::newRow("path") << "/dev/ttyS0" << 0;
    // Only a bare COM followed by digits is parsed; a missing number, a path or any trailing text
    // all give 0.
    QTest::newRow("trailing text") << "COM3x" << 0;
}

void TestPortNames::deviceNames() {
    QFETCH(QString, name);
    QFETCH(int, port);
    QCOMPARE(PortNames::PortNumberOf(name), port);
}

void TestPortNames::existingPorts_data() {
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QList<int>>("ports");

    QTest::newRow("none") << QStringList{} << QStringList{} << QList<int>{};
    QTest::newRow("first and last of each kind")
        << QStringList{}
        << QStringList{"ttyS0", "ttyS63", "ttyUSB0", "ttyUSB63", "ttyACM0", "ttyACM63"}
        << QList<int>{1, 64, 65, 128, 129, 192};
    // None of these count: COM0 and COM265 fall outside 1–264, COM07 and ttyS01 have a leading
    // zero, ttyS64 is past 63, and the other names fit no family.
    QTest::newRow("names of no port")
        << QStringList{"COM0", "COM265", "COM", "COM07", "COM3x", "LPT1"}
        << QStringList{"ttyS64", "ttyUSB", "ttyS01", "ttyACMx", "ttyprintk", "tty5", "ttyS-1"}
        << QList<int>{};
    // ttyUSB9 maps to 65 + 9 = 74. Port 3 has both the dangling COM3 link and ttyS2, and it is
    // listed once, with the results sorted ascending.
    QTest::newRow("links, dangling too, and a link over a device")
        << QStringList{"COM3", "COM70", "COM264", "COM200"} << QStringList{"ttyS2", "ttyUSB9"}
        << QList<int>{3, 70, 74, 200, 264};
}

// Every number whose link or device node is there, and no other: what the port list probes.
void TestPortNames::existingPorts() {
    QFETCH(QStringList, links);
    QFETCH(QStringList, devices);
    QFETCH(QList<int>, ports);
    QTemporaryDir deviceFolder;
    QVERIFY(deviceFolder.isValid());
    for (const QString& device : devices) {
        QFile file(deviceFolder.filePath(device));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // All links point at this one file, so any link whose name does not end in an odd digit
    // resolves.
    const QString target = devices_.filePath(QStringLiteral("pts"));
    QFile(target).open(QIODevice::WriteOnly);
    for (const QString& link : links) {
        // Odd numbers dangle.
        const bool dangling = link.back().isDigit() && link.back().digitValue() % 2;
        QVERIFY(QFile::link(dangling ? target + QStringLiteral("-gone") : target,
                            PortNames::LinkFolder() + QLatin1Char('/') + link));
    }
    // The device folder is passed in, so the scan reads the temporary nodes and not the system's.
    QCOMPARE(PortNames::ExistingPorts(deviceFolder.path()), ports);
    // The links are removed so the next row starts with an empty link folder.
    for (const QString& link : links)
        QFile::remove(PortNames::LinkFolder() + QLatin1Char('/') + link);
}

QTEST_GUILESS_MAIN(TestPortNames)
#include "tst_portnames.moc"
