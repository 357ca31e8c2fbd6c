// vesk-sim serving a bench: several transducers and a pressure controller in one process, each
// on its own pseudo-terminal, talked to as a client would.
#include "Protocol.h"
#include "RawLine.h"
#include "SimProcess.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

namespace {

// The simulator's ports are reached through links named after each port in a vesk-ports folder
// under the runtime location. On Linux that location comes from XDG_RUNTIME_DIR, which
// initTestCase checks is set.
QString Link(const QString& port) {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/vesk-ports/" +
           port;
}

// The client end of one line, raw.
class Client : public RawLine {
public:
    // A missing link leaves the descriptor negative, so isOpen reports false and every Write fails
    // instead of throwing.
    explicit Client(const QString& port) : RawLine(Link(port)) {}
    // By default this waits for a single terminator for up to five seconds. A wait of 0 builds an
    // already expired deadline, so it returns at once with nothing read.
    QByteArray Read(char end, int count = 1, int waitMs = 5000) {
        return ReadUntil(end, count, waitMs);
    }

    // A transducer's reply body ("1010.000" of "!241;1010.000;NNNNN"), empty for none.
    QByteArray Ask(const QByteArray& body, int waitMs = 5000) {
        std::uint8_t buf[128];
        // A ':' request to address 241. The reply is read up to its first CR, and field 1 of the
        // ';'-split line is taken. value(1) gives an empty array when nothing came back or the
        // line had no second field.
        const int len = BuildFrame(':', 241, body.constData(), buf, sizeof buf);
        Write(QByteArray(reinterpret_cast<const char*>(buf), len));
        return Read('\r', 1, waitMs).split(';').value(1);
    }
    // A controller's reply line without its LF, empty for none.
    QByteArray Query(const QByteArray& line, int waitMs = 5000) {
        // trimmed drops the LF that ends the read, along with any CR or spaces the controller sent
        // around it.
        Write(line + '\n');
        return Read('\n', 1, waitMs).trimmed();
    }
};

// The serial number as parameter 139 reads: four bytes, little-endian, in hex.
QByteArray SerialHex(quint32 serial) {
    // Worked example: 12345 is 0x3039, stored as bytes 39 30 00 00, giving "39300000". Serial 500
    // (0x1F4) gives "F4010000".
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(serial >> (8 * i));
    return bytes.toHex().toUpper();
}

double Kpa(const QByteArray& controllerReply) {
    return controllerReply.mid(controllerReply.lastIndexOf(' ') + 1).toDouble();
}

} // namespace

class TestSimBench : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void transducers_data();
    void transducers();
    void dumps();
    void controller_data();
    void controller();
    void lag();
    void faults_data();
    void faults();
    void sixteen();
};

void TestSimBench::initTestCase() {
#ifndef VESK_SIM_PATH
    // Skips every test in the class when the simulator binary was not configured into the build.
    QSKIP("vesk-sim is not built");
#endif
    QVERIFY(!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"));
}

void TestSimBench::transducers_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("controllerLines");
    QTest::addColumn<QByteArrayList>("readings");
    // The serials are 500, 501 and 502 on ports from COM230, and each reading is pressure × (1 +
    // gain) + offset. At 1000 kPa the gains give 1010, 1000 and 995; an offset of 2 lifts these to
    // 1012, 1002 and 997.
    const QStringList bench{"--devices", "3", "--serial", "500", "--gains", "0.01,0,-0.005"};
    QTest::newRow("own pressure") << bench + QStringList{"--pressure", "1000"} << QByteArrayList{}
                                  << QByteArrayList{"1010.000", "1000.000", "995.000"};
    QTest::newRow("one offset for all")
        << bench + QStringList{"--pressure", "1000", "--offsets", "2"} << QByteArrayList{}
        << QByteArrayList{"1012.000", "1002.000", "997.000"};
    // Unit 6 reports the middle transducer in bar, so 1000 kPa reads 10.000.
    QTest::newRow("a unit per transducer")
        << bench + QStringList{"--pressure", "1000", "--units", "1,6,1"} << QByteArrayList{}
        << QByteArrayList{"1010.000", "10.000", "995.000"};
    // No pressure of its own here. With tau 0, the controller's 1000 kPa setpoint, once output is
    // on, is what the transducers see.
    QTest::newRow("controller output")
        << bench + QStringList{"--controller", "COM239", "--tau", "0"}
        << QByteArrayList{":UNIT:PRES KPA", ":SOUR:PRES 1000", ":OUTP:STAT ON"}
        << QByteArrayList{"1010.000", "1000.000", "995.000"};
}

void TestSimBench::transducers() {
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, controllerLines);
    QFETCH(QByteArrayList, readings);
    SimProcess sim(230, args);
    QVERIFY(sim.Start());
    // The three transducers take consecutive ports from the base 230. The controller named on the
    // command line becomes the fourth entry of Ports().
    QCOMPARE(sim.Ports().mid(0, 3), (QStringList{"COM230", "COM231", "COM232"}));
    if (!controllerLines.isEmpty()) {
        // Ports().value(3) is the controller's port; it exists only in the row that passes
        // --controller.
        Client controller(sim.Ports().value(3));
        for (const QByteArray& line : controllerLines)
            QVERIFY(controller.Write(line + '\n'));
        // answered only once everything before it is done
        QCOMPARE(controller.Query(":OUTP:STAT?"), QByteArray(":OUTP:STAT ON"));
    }
    for (int i = 0; i < 3; ++i) {
        Client device(sim.Ports()[i]);
        QVERIFY(device.isOpen());
        // 37;00008B reads parameter 139, the serial, so each device must report 500 plus its
        // index.
        QCOMPARE(device.Ask("37;00008B"), SerialHex(quint32(500 + i)));
        QCOMPARE(device.Ask("1;0"), readings[i]);
    }
    // The simulator's request log for COM231 must hold exactly the two bodies asked in the loop,
    // in order.
    QCOMPARE(RequestBodies(sim.Requests("COM231")), (QStringList{"37;00008B", "1;0"}));
}

void TestSimBench::dumps() {
    // Without --serial the devices take 12345 and up, so the second is 12346. The controller keeps
    // the port named for it, COM240, rather than following the transducers.
    SimProcess sim(233, {"--devices", "2", "--controller", "COM240", "--tau", "0"});
    QVERIFY(sim.Start());
    QCOMPARE(sim.Ports(), (QStringList{"COM233", "COM234", "COM240"}));
    sim.Command("controller drift 0.5");
    const QJsonObject all = sim.Dump();
    const QJsonArray devices = all["devices"].toArray();
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices[1].toObject()["port"].toString(), QString("COM234"));
    QCOMPARE(devices[1].toObject()["serial"].toInt(), 12346);
    const QJsonObject controller = all["controller"].toObject();
    QCOMPARE(controller["port"].toString(), QString("COM240"));
    QCOMPARE(controller["output"].toBool(), false);
    QCOMPARE(controller["drift"].toDouble(), 0.5);
    QVERIFY(controller["pressure"].toDouble() > 0.0);

    // A single device's dump carries its own state but not the port it is served on.
    const QJsonObject one = sim.Dump("dev 2 dump");
    QCOMPARE(one["serial"].toInt(), 12346);
    QVERIFY(!one.contains("port"));

    // Set at the controller itself, as an operator does beside a reference meter.
    sim.Command("controller set 500");
    // Setting the controller from the simulator's console both stores the setpoint and switches
    // the output on.
    const QJsonObject set = sim.Dump()["controller"].toObject();
    QCOMPARE(set["setpoint"].toDouble(), 500.0);
    QCOMPARE(set["output"].toBool(), true);
}

void TestSimBench::controller_data() {
    QTest::addColumn<QByteArrayList>("lines");
    // The replies are the concatenation of every line expected back. Set commands add nothing, so
    // the count of LFs here is the number of lines to wait for.
    QTest::addColumn<QByteArray>("replies"); // every line that comes back
    QTest::newRow("identify") << QByteArrayList{"*IDN?"}
                              << QByteArray("vesk-sim,pressure controller,0,1.0\n");
    QTest::newRow("set, start, read")
        << QByteArrayList{":UNIT:PRES KPA", ":SOUR:PRES 1000", ":OUTP:STAT ON", ":SENS:PRES?"}
        << QByteArray(":SENS:PRES 1000.0000\n");
    QTest::newRow("query forms") << QByteArrayList{":SOUR:PRES 250.5", ":SOUR:PRES?", ":OUTP:STAT?",
                                                   ":UNIT:PRES?"}
                                 << QByteArray(
                                        ":SOUR:PRES 250.5000\n:OUTP:STAT OFF\n:UNIT:PRES KPA\n");
    // Turning the output off vents to 0 even though a 1000 kPa setpoint was given first.
    QTest::newRow("stopped, it vents")
        << QByteArrayList{":SOUR:PRES 1000", ":OUTP:STAT ON", ":OUTP:STAT OFF", ":SENS:PRES?"}
        << QByteArray(":SENS:PRES 0.0000\n");
    // A lower-case header ending in CR before the added LF is still recognised.
    QTest::newRow("lower case, CR LF")
        << QByteArrayList{"sens:pres?\r"} << QByteArray(":SENS:PRES 0.0000\n");
    // Each error is queued, and :SYST:ERR? takes one per query, answering 0,"No error" once the
    // queue is empty.
    QTest::newRow("unknown header queued")
        << QByteArrayList{":FOO:BAR 1", ":SYST:ERR?", ":SYST:ERR?"}
        << QByteArray("-113,\"Undefined header\"\n0,\"No error\"\n");
    // The non-numeric setpoint gives -104, and the bad state and unit each give -224. The setpoint
    // read back stays at its initial 0.
    QTest::newRow("bad values refused")
        << QByteArrayList{":SOUR:PRES abc", ":OUTP:STAT MAYBE", ":UNIT:PRES PSI", ":SOUR:PRES?",
                          ":SYST:ERR?",     ":SYST:ERR?",       ":SYST:ERR?"}
        << QByteArray(":SOUR:PRES 0.0000\n-104,\"Data type error\"\n"
                      "-224,\"Illegal parameter value\"\n-224,\"Illegal parameter value\"\n");
}

void TestSimBench::controller() {
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, replies);
    SimProcess sim(235, {"--controller", "COM236", "--tau", "0", "--line-rate"});
    QVERIFY(sim.Start());
    Client client("COM236");
    QVERIFY(client.isOpen());
    for (const QByteArray& line : lines)
        QVERIFY(client.Write(line + '\n'));
    // Waits for as many LF-terminated lines as the expected text holds, so a missing line shows up
    // as a short string rather than a hang.
    QCOMPARE(client.Read('\n', int(replies.count('\n'))), replies);
    // and nothing more: the set commands answer nothing
    QCOMPARE(client.Read('\n', 1, 300), QByteArray());
}

void TestSimBench::lag() {
    // With tau 2 the pressure approaches the setpoint gradually, so successive controller readings
    // must rise while still falling short of 1000.
    SimProcess sim(237, {"--controller", "COM238", "--tau", "2"});
    QVERIFY(sim.Start());
    Client controller("COM238");
    Client device("COM237");
    controller.Write(":SOUR:PRES 1000\n:OUTP:STAT ON\n");
    // each transducer reading falls between the controller's readings around it
    double before = Kpa(controller.Query(":SENS:PRES?"));
    QVERIFY(before >= 0.0);
    for (int i = 0; i < 6; ++i) {
        QThread::msleep(100);
        const double seen = device.Ask("1;0").toDouble();
        const double after = Kpa(controller.Query(":SENS:PRES?"));
        QVERIFY2(after > before, qPrintable(QString("%1 then %2").arg(before).arg(after)));
        // The 0.001 margin covers the transducer's three-decimal reply against the controller's
        // four decimals.
        QVERIFY(seen >= before - 0.001 && seen <= after + 0.001);
        before = after;
    }
    // Still short of the setpoint after about six 100 ms steps, which shows the lag is in effect.
    QVERIFY(before < 1000.0);
}

void TestSimBench::faults_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QList<bool>>("devicesAnswer");
    QTest::addColumn<bool>("controllerAnswers");
    QTest::newRow("dev 2 silent") << QByteArray("dev 2 silent on") << QList<bool>{true, false, true}
                                  << true;
    QTest::newRow("dev 3 unplug") << QByteArray("dev 3 unplug") << QList<bool>{true, true, false}
                                  << true;
    // A status fault makes device 1 answer with a status code instead of "43", so it counts as not
    // answering.
    QTest::newRow("dev 1 status") << QByteArray("dev 1 status 5") << QList<bool>{false, true, true}
                                  << true;
    QTest::newRow("all silent") << QByteArray("silent on") << QList<bool>{false, false, false}
                                << true;
    QTest::newRow("controller silent")
        << QByteArray("controller silent on") << QList<bool>{true, true, true} << false;
    QTest::newRow("controller unplug")
        << QByteArray("controller unplug") << QList<bool>{true, true, true} << false;
}

void TestSimBench::faults() {
    QFETCH(QByteArray, command);
    QFETCH(QList<bool>, devicesAnswer);
    QFETCH(bool, controllerAnswers);
    // The base 241 puts the transducers on COM241 to COM243, with the controller named apart on
    // COM244.
    SimProcess sim(241, {"--devices", "3", "--controller", "COM244"});
    QVERIFY(sim.Start());
    sim.Command(command);
    for (int i = 0; i < 3; ++i) {
        Client device(sim.Ports()[i]);
        const bool expected = devicesAnswer[i];
        // "43" is the type; a status or silence is no answer to it
        QCOMPARE(device.Ask("0", expected ? 5000 : 300) == "43", expected);
    }
    Client controller("COM244");
    const int wait = controllerAnswers ? 5000 : 300;
    QCOMPARE(controller.Query("*IDN?", wait).isEmpty(), !controllerAnswers);
}

void TestSimBench::sixteen() {
    // Sixteen devices on COM250 to COM265. The first device's replies are held back by 3000 ms
    // through the console.
    SimProcess sim(250, {"--devices", "16", "--line-rate"});
    QVERIFY(sim.Start());
    QCOMPARE(sim.Ports().size(), 16);
    sim.Command("dev 1 delay 3000");
    std::vector<std::unique_ptr<Client>> clients;
    for (const QString& port : sim.Ports())
        clients.push_back(std::make_unique<Client>(port));
    std::uint8_t buf[64];
    // One request frame, read parameter 139, written unchanged to every line.
    const int len = BuildFrame(':', 241, "37;00008B", buf, sizeof buf);
    const QByteArray request(reinterpret_cast<const char*>(buf), len);
    for (const auto& client : clients)
        QVERIFY(client->Write(request));
    // the held reply of the first holds back none of the others
    for (std::size_t i = 1; i < clients.size(); ++i)
        QCOMPARE(clients[i]->Read('\r').split(';').value(1), SerialHex(quint32(12345 + i)));
    // A wait of 0 never enters the read loop, so this only confirms the held reply has not been
    // read yet.
    QCOMPARE(clients[0]->Read('\r', 1, 0), QByteArray());
    // The held reply arrives within the five-second wait, since the 3000 ms delay is shorter.
    QCOMPARE(clients[0]->Read('\r').split(';').value(1), SerialHex(12345));
}

QTEST_GUILESS_MAIN(TestSimBench)
#include "tst_simbench.moc"
