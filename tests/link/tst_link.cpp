// The device link against the transducer simulator on a real pseudo-terminal.
#include "Dialogs.h"
#include "Frame_RS232.h"
#include "PortNames.h"
#include "SimProcess.h"
#include "TVaComm.h"

#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// One call of the reply handler. noPayload tells a null payload pointer apart from an empty text;
// a null pointer comes with the no-reply report.
struct Call {
    int result;
    int address;
    int status;
    QByteArray payload;
    bool noPayload;
};

// The registered handler: records each call and answers as the test says.
struct Replies {
    QList<Call> calls;
    int answer = 0;
    std::function<void()> inside;

    // The lambda captures this. Every test declares its Replies before the link, so the link is
    // destroyed first while the handler's target still exists.
    ReplyHandler Handler() {
        return [this](int result, int address, int status, const char* payload) {
            // The call is recorded before inside runs, so inside sees calls.size() already
            // counting the current call, which is how tests act on the first call with size() ==
            // 1.
            calls << Call{result, address, status, payload ? QByteArray(payload) : QByteArray(),
                          payload == nullptr};
            if (inside)
                inside();
            // The returned answer controls the port: 0 leaves it open and -1 closes it, as
            // handlerResultAndPort checks.
            return answer;
        };
    }
};

// The value request, whose reply from the simulator is "0.000". The simulator logs it as
// ":241;1;0;892".
const char* const kRequestValue = "1;0";

} // namespace

class TestLink : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void replyDelivered_data();
    void replyDelivered();
    void repeatsAndNoReply_data();
    void repeatsAndNoReply();
    void handlerResultAndPort_data();
    void handlerResultAndPort();
    void setPortWhileOpenCloses();
    void portUnavailable_data();
    void portUnavailable();
    void listPorts();
    void unplugMidRequest();
    void replyBehindModalBox();
    void setPortByName_data();
    void setPortByName();
    void refusedSends_data();
    void refusedSends();
    void pairing_data();
    void pairing();
    void smallBuffer_data();
    void smallBuffer();
    void initRefused_data();
    void initRefused();

private:
    // runtime_ is created only when XDG_RUNTIME_DIR is empty. It is kept for the whole run so the
    // folder the variable points to stays in place.
    std::unique_ptr<QTemporaryDir> runtime_;
};

void TestLink::initTestCase() {
    // The link and the simulator must agree on the port folder.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime_ = std::make_unique<QTemporaryDir>();
        QVERIFY(runtime_->isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
    }
}

// Without VESK_SIM_PATH every test that starts the simulator is skipped. setPortByName and
// refusedSends never start it, so they still run.
void TestLink::init() {
#ifndef VESK_SIM_PATH
    const QByteArray name = QTest::currentTestFunction();
    if (name != "setPortByName" && name != "refusedSends")
        QSKIP("vesk-sim is not built");
#endif
}

void TestLink::replyDelivered_data() {
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("send");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("request");

    const QByteArray none;
    // Parameter numbers go out as six hex digits, so 139 is 00008B, 28 is 00001C and 36 is 000024.
    // The value 10 written as one byte is 0A.
    QTest::newRow("type") << none << 241 << "0;0" << 0 << QByteArray("43") << ":241;0;0;";
    // A request to address 0 is answered from 241, which is the address the handler then sees.
    QTest::newRow("type from address 0") << none << 0 << "0" << 0 << QByteArray("43") << ":0;0;";
    QTest::newRow("value") << none << 241 << "1;0" << 0 << QByteArray("0.000") << ":241;1;0;892";
    QTest::newRow("serial") << none << 241 << "read 139" << 0 << QByteArray("39300000")
                            << ":241;37;00008B;4090";
    QTest::newRow("version") << none << 241 << "read 28" << 0 << QByteArray("312E3035")
                             << ":241;37;00001C;";
    // The "status 4" setup makes the simulator answer with status 4 and no payload. The handler
    // then gets an empty payload, not a null one.
    QTest::newRow("status reply") << QByteArray("status 4") << 241 << "1;0" << 4 << QByteArray()
                                  << ":241;1;0;892";
    QTest::newRow("write refused")
        << none << 241 << "value 14 10" << 4 << QByteArray() << ":241;38;00000E;0A;";
    QTest::newRow("status 0") << none << 241 << "write 36 C3A9" << 0 << QByteArray()
                              << ":241;38;000024;C3A9;";
}

void TestLink::replyDelivered() {
    QFETCH(QByteArray, setup);
    QFETCH(int, address);
    QFETCH(QString, send);
    QFETCH(int, status);
    QFETCH(QByteArray, payload);
    QFETCH(QString, request);

    // Each test starts a simulator on its own port number, so tests never share a pseudo-terminal.
    SimProcess sim(240);
    QVERIFY(sim.Start());
    if (!setup.isEmpty())
        sim.Command(setup);
    Dialogs::Recorder boxes;
    Replies replies;
    TFrame__RS232 link;
    QCOMPARE(link.Init(1512, replies.Handler()), 0);
    QCOMPARE(link.SetPortByName(QStringLiteral("COM240"), 1200, 1000, 1), 0);

    // The first word picks the link call: read, value and write take numbers from the following
    // words, and anything else goes out as a raw command body.
    const QStringList words = send.split(' ');
    int sent = -1;
    if (words[0] == "read")
        sent = link.ReadParam(address, words[1].toInt());
    else if (words[0] == "value")
        sent = link.WriteParamValue(address, words[1].toInt(), words[2].toInt(), 1);
    else if (words[0] == "write")
        sent = link.WriteParam(address, words[1].toInt(), words[2].toLatin1().constData());
    else
        sent = link.SendCommand(address, send.toLatin1().constData());
    QCOMPARE(sent, 0);

    QTRY_COMPARE(replies.calls.size(), 1);
    const Call& call = replies.calls[0];
    QCOMPARE(call.result, 0);
    QCOMPARE(call.address, 241);
    QCOMPARE(call.status, status);
    QCOMPARE(call.payload, payload);
    QVERIFY(!call.noPayload);
    // After a good reply the time-out timer is stopped, the port stays open because the handler
    // returned 0, no dialog box appears, and the simulator's first log line is the expected
    // request frame.
    QVERIFY(!link.TimerTimeout->isActive());
    QVERIFY(link.VaComm1->Active());
    QVERIFY2(sim.Log().value(0).startsWith("> " + request), qPrintable(sim.Log().value(0)));
    QCOMPARE(boxes.records.size(), 0);
}

void TestLink::repeatsAndNoReply_data() {
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("result");

    // Silence gives one request plus one per repeat before the no-reply report. A first corrupt
    // reply followed by a good one succeeds on the repeat. Two corrupt replies with one repeat end
    // in the report.
    QTest::newRow("silent, no repeats") << QByteArray("silent on") << 0 << 1 << -1;
    QTest::newRow("silent, 2 repeats") << QByteArray("silent on") << 2 << 3 << -1;
    QTest::newRow("bad checksum, then a good reply") << QByteArray("corrupt 1") << 2 << 2 << 0;
    QTest::newRow("bad checksums to the end") << QByteArray("corrupt 2") << 1 << 2 << -1;
    // The simulator ignores the first request, so the repeat is the one answered.
    QTest::newRow("dropped request") << QByteArray("drop 1") << 1 << 2 << 0;
}

void TestLink::repeatsAndNoReply() {
    QFETCH(QByteArray, setup);
    QFETCH(int, repeats);
    QFETCH(int, requests);
    QFETCH(int, result);

    SimProcess sim(249);
    QVERIFY(sim.Start());
    sim.Command(setup);
    Replies replies;
    replies.answer = -1;
    TFrame__RS232 link;
    QCOMPARE(link.Init(1512, replies.Handler()), 0);
    // The short 200 ms time-out keeps the silent rows quick.
    QCOMPARE(link.SetPort(249, 1200, 200, repeats), 0);

    QCOMPARE(link.SendCommand(241, kRequestValue), 0);
    QTRY_COMPARE(replies.calls.size(), 1);
    const Call& call = replies.calls[0];
    QCOMPARE(call.result, result);
    if (result == -1) {
        // The no-reply report carries address 255, status 255 and a null payload.
        QCOMPARE(call.address, 255);
        QCOMPARE(call.status, 255);
        QVERIFY(call.noPayload);
    }
    QVERIFY(!link.TimerTimeout->isActive());
    QVERIFY(!link.VaComm1->Active()); // the handler's -1 closed it
    QCOMPARE(int(sim.Requests().size()), requests);
    // Every request the simulator logged is the same frame, so a repeat resends the original
    // request unchanged.
    for (const QString& line : sim.Log()) {
        if (line.startsWith('>'))
            QCOMPARE(line, QStringLiteral("> :241;1;0;892"));
    }
}

void TestLink::handlerResultAndPort_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("openAfter");
    QTest::newRow("0 keeps the port") << 0 << true;
    QTest::newRow("-1 closes the port") << -1 << false;
}

void TestLink::handlerResultAndPort() {
    QFETCH(int, answer);
    QFETCH(bool, openAfter);

    SimProcess sim(242);
    QVERIFY(sim.Start());
    Replies replies;
    replies.answer = answer;
    TFrame__RS232 link;
    QCOMPARE(link.Init(1512, replies.Handler()), 0);
    QCOMPARE(link.SetPort(242, 1200, 1000, 1), 0);

    QCOMPARE(link.SendCommand(241, kRequestValue), 0);
    QTRY_COMPARE(replies.calls.size(), 1);
    // The handler's answer alone decides whether the port stays open after the reply.
    QCOMPARE(link.VaComm1->Active(), openAfter);

    // The next send opens the port again when needed.
    QCOMPARE(link.SendCommand(241, kRequestValue), 0);
    QVERIFY(link.VaComm1->Active());
    QTRY_COMPARE(replies.calls.size(), 2);
    QCOMPARE(replies.calls[1].payload, QByteArray("0.000"));
}

void TestLink::setPortWhileOpenCloses() {
    SimProcess sim(243);
    QVERIFY(sim.Start());
    Replies replies;
    TFrame__RS232 link;
    QCOMPARE(link.Init(1512, replies.Handler()), 0);
    QCOMPARE(link.SetPort(243, 1200, 1000, 1), 0);
    QCOMPARE(link.SendCommand(241, kRequestValue), 0);
    QTRY_COMPARE(replies.calls.size(), 1);
    QVERIFY(link.VaComm1->Active());

    // Calling SetPort while the port is open closes it and takes the new time-out and repeat count
    // at once.
    QCOMPARE(link.SetPort(243, 1200, 1500, 2), 0);
    QVERIFY(!link.VaComm1->Active());
    QTest::qWait(50);
    QVERIFY(!link.VaComm1->Active()); // nothing reopens it before the next send
    QCOMPARE(link.TimerTimeout->interval(), 1500);
    QCOMPARE(link.repeatCount(), 2);

    QCOMPARE(link.SendCommand(241, kRequestValue), 0);
    QTRY_COMPARE(replies.calls.size(), 2);
    QCOMPARE(replies.calls[1].result, 0);
}

void TestLink::portUnavailable_data() {
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("heldElsewhere");
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QString>("message");

    const QString unavailable = QStringLiteral("Порт недоступен!");
    // Port 244 is held by a second QSerialPort. Port 0 means SetPort was never called, and 193 has
    // no simulator behind it.
    QTest::newRow("held by another holder") << 244 << true << QString() << unavailable;
    QTest::newRow("no port selected yet") << 0 << false << QString() << unavailable;
    QTest::newRow("no such device") << 193 << false << QString() << unavailable;
    // The probe opens port 244, then the component's own open of its device name fails.
    QTest::newRow("open fails after the probe")
        << 244 << false << "/nonexistent/tty" << QStringLiteral("Невозможно открыть порт!");
}

// A send that cannot open the port returns -1 at once and shows exactly one error box. The 300 ms
// wait, longer than the 200 ms time-out, then shows that the handler is never called and the
// simulator never sees a request.
void TestLink::portUnavailable() {
    QFETCH(int, port);
    QFETCH(bool, heldElsewhere);
    QFETCH(QString, deviceName);
    QFETCH(QString, message);

    SimProcess sim(244);
    QVERIFY(sim.Start());
    // Root ignores TIOCEXCL, not the lock file, so the holder must be a QSerialPort too.
    QSerialPort holder(PortNames::CanonicalPortPath(244));
    if (heldElsewhere)
        QVERIFY(holder.open(QIODevice::ReadWrite));

    Dialogs::Recorder boxes;
    Replies replies;
    TFrame__RS232 link;
    QCOMPARE(link.Init(1512, replies.Handler()), 0);
    if (port != 0)
        QCOMPARE(link.SetPort(port, 1200, 200, 0), 0);
    if (!deviceName.isEmpty())
        link.VaComm1->SetDeviceName(deviceName);

    QCOMPARE(link.SendCommand(241, kRequestValue), -1);
    QCOMPARE(boxes.records.size(), 1);
    QCOMPARE(boxes.records[0].kind, Dialogs::Kind::Error);
    QCOMPARE(boxes.records[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(boxes.records[0].text, message);
    QVERIFY(!link.VaComm1->Active());
    QVERIFY(!link.TimerTimeout->isActive());
    QTest::qWait(300);
    QCOMPARE(replies.calls.size(), 0);
    QCOMPARE(int(sim.Requests().size()), 0);
}

void TestLink::listPorts() {
    SimProcess free(245), held(246);
    QVERIFY(free.Start());
    QVERIFY(held.Start());
    Replies replies;
    TFrame__RS232 link;
    QCOMPARE(link.Init(1512, replies.Handler()), 0);

    // ListPorts replaces whatever the list held, which is why "stale" disappears, and returns the
    // new count.
    QStringList ports{QStringLiteral("stale")};
    const int count = link.ListPorts(ports);
    QCOMPARE(count, int(ports.size()));
    QVERIFY(ports.contains("COM245"));
    QVERIFY(ports.contains("COM246"));
    QVERIFY(!ports.contains("stale"));

    // A port held open by another QSerialPort is left out of the list.
    QSerialPort holder(PortNames::CanonicalPortPath(246));
    QVERIFY(holder.open(QIODevice::ReadWrite));
    link.ListPorts(ports);
    QVERIFY(ports.contains("COM245"));
    QVERIFY(!ports.contains("COM246"));

    // A port this link holds open is not offered either.
    QCOMPARE(link.SetPort(245, 1200, 1000, 1), 0);
    QCOMPARE(link.SendCommand(241, kRequestValue), 0);
    QTRY_COMPARE(replies.calls.size(), 1);
    link.ListPorts(ports);
    QVERIFY(!ports.contains("COM245"));
    QVERIFY(link.VaComm1->Active());
}

void TestLink::unplugMidRequest() {
    SimProcess sim(247);
    QVERIFY(sim.Start());
    // The simulator stays silent, so the request waits for its reply. The 300 ms time-out with 2
    // repeats gives the unplug time to arrive mid-request.
    sim.Command("silent on");
    Replies replies;
    TFrame__RS232 link;
    QSignalSpy lineErrors(link.VaComm1, &TVaComm::LineError);
    QCOMPARE(link.Init(1512, replies.Handler()), 0);
    QCOMPARE(link.SetPort(247, 1200, 300, 2), 0);

    QCOMPARE(link.SendCommand(241, kRequestValue), 0);
    QTRY_COMPARE(int(sim.Requests().size()), 1);
    sim.Command("unplug");
    // Closed by the serial component itself: the handler has not run and returns 0 anyway.
    QTRY_VERIFY(!link.VaComm1->Active());
    QCOMPARE(replies.calls.size(), 0);
    // The handler is called once, later, with -1.
    QTRY_COMPARE(replies.calls.size(), 1);
    QCOMPARE(replies.calls[0].result, -1);
    QVERIFY(!link.TimerTimeout->isActive());
    // Qt 6.4 reports a lost adapter as a flood of read errors while the port stays open.
    QVERIFY2(lineErrors.size() >= 1 && lineErrors.size() < 10,
             qPrintable(QStringLiteral("%1 line errors").arg(lineErrors.size())));

    // After replug the next send reopens the port and gets a normal reply.
    sim.Command("replug");
    sim.Command("silent off");
    QCOMPARE(link.SendCommand(241, kRequestValue), 0);
    QTRY_COMPARE(replies.calls.size(), 2);
    QCOMPARE(replies.calls[1].result, 0);
    QCOMPARE(replies.calls[1].payload, QByteArray("0.000"));
}

void TestLink::replyBehindModalBox() {
    SimProcess sim(248);
    QVERIFY(sim.Start());
    Dialogs::Recorder boxes;
    Replies replies;
    TFrame__RS232 link;
    QCOMPARE(link.Init(1512, replies.Handler()), 0);
    QCOMPARE(link.SetPort(248, 1200, 1000, 1), 0);

    // depth counts handler calls in progress, and maxDepth records the deepest nesting seen.
    int depth = 0, maxDepth = 0;
    replies.inside = [&] {
        maxDepth = std::max(maxDepth, ++depth);
        if (replies.calls.size() == 1) {
            // The handler sends the next request, then shows a box while its reply comes in.
            link.SendCommand(241, kRequestValue);
            Dialogs::ErrorBox(QStringLiteral("Прибор не отвечает!"));
        }
        --depth;
    };
    // While the box is up, whileShown waits up to 250 × 20 ms = 5 s for the simulator's second
    // reply, then 100 ms more. qWait runs the event loop throughout.
    boxes.whileShown = [&](const Dialogs::Record&) {
        for (int i = 0; i < 250 && sim.Replies() < 2; ++i)
            QTest::qWait(20);
        QTest::qWait(100);
    };

    QCOMPARE(link.SendCommand(241, "0;0"), 0);
    QTRY_COMPARE(replies.calls.size(), 2);
    QCOMPARE(sim.Replies(), 2);
    // maxDepth 1 shows that the second reply reached the handler only after the first call, box
    // and all, had returned.
    QCOMPARE(maxDepth, 1);
    QCOMPARE(replies.calls[0].payload, QByteArray("43"));
    QCOMPARE(replies.calls[1].payload, QByteArray("0.000"));
}

void TestLink::setPortByName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("port");

    // Port 7 with 500 ms and 0 repeats is selected before each row.
    QTest::newRow("COM3") << "COM3" << 0 << 3;
    QTest::newRow("COM10") << "COM10" << 0 << 10;
    QTest::newRow("COM255") << "COM255" << 0 << 255;
    // Digits after "COM" are read up to the first non-digit. Only 1 to 255 are accepted, and a
    // number too large to fit is refused as well.
    QTest::newRow("COM3x takes the 3") << "COM3x" << 0 << 3;
    QTest::newRow("empty") << "" << -1 << 7;
    QTest::newRow("PORT3") << "PORT3" << -1 << 7;
    QTest::newRow("COM alone") << "COM" << -1 << 7;
    QTest::newRow("COM0") << "COM0" << -1 << 7;
    QTest::newRow("COM256") << "COM256" << -1 << 7;
    QTest::newRow("COM huge") << "COM99999999999" << -1 << 7;
}

void TestLink::setPortByName() {
    QFETCH(QString, name);
    QFETCH(int, result);
    QFETCH(int, port);

    TFrame__RS232 link;
    QCOMPARE(link.SetPort(7, 1200, 500, 0), 0);
    QCOMPARE(link.SetPortByName(name, 1200, 1500, 2), result);
    QCOMPARE(link.VaComm1->PortNum(), port);
    // The device name takes the form \\.\COMn, with the port number appended.
    QCOMPARE(link.VaComm1->DeviceName(), QStringLiteral("\\\\.\\COM%1").arg(port));
    QCOMPARE(link.VaComm1->Baudrate(), TVaComm::brUser);
    QCOMPARE(link.VaComm1->UserBaudrate(), 1200);
    // A refused name keeps port 7, the 500 ms time-out and 0 repeats. No row opens the port.
    QCOMPARE(link.TimerTimeout->interval(), result == 0 ? 1500 : 500);
    QCOMPARE(link.repeatCount(), result == 0 ? 2 : 0);
    QVERIFY(!link.VaComm1->Active());
}

void TestLink::refusedSends_data() {
    // No port is selected, so a send that gets as far as opening ends in "Порт недоступен!";
    // a refused one returns -1 before that, with no box.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("boxes");

    // Each pair brackets a limit. A command body of 1400 passes and 1600 is refused, along with
    // value text of 209 against 210, raw bytes of 104 against 105, and a value of 4 bytes against
    // 5.
    QTest::newRow("body that fits") << "command" << 1400 << 1;
    QTest::newRow("body too long for the frame") << "command" << 1600 << 0;
    QTest::newRow("value text of 209") << "write" << 209 << 1;
    QTest::newRow("value text of 210") << "write" << 210 << 0;
    QTest::newRow("104 bytes") << "bytes" << 104 << 1;
    QTest::newRow("105 bytes") << "bytes" << 105 << 0;
    QTest::newRow("value of 4 bytes") << "value" << 4 << 1;
    QTest::newRow("value of 5 bytes") << "value" << 5 << 0;
    // Before Init every send is refused, with no box.
    QTest::newRow("before Init") << "uninitialised" << 3 << 0;
}

void TestLink::refusedSends() {
    QFETCH(QString, operation);
    QFETCH(int, size);
    QFETCH(int, boxes);

    Dialogs::Recorder recorder;
    Replies replies;
    TFrame__RS232 link;
    if (operation != "uninitialised")
        QCOMPARE(link.Init(1512, replies.Handler()), 0);
    const QByteArray text(size, 'A');
    const QByteArray bytes(size, '\x5A');
    int result = 0;
    if (operation == "command" || operation == "uninitialised")
        result = link.SendCommand(241, text.constData());
    else if (operation == "write")
        result = link.WriteParam(241, PAR_ACCESS, text.constData());
    else if (operation == "bytes")
        result = link.WriteParamBytes(241, PAR_CALIB_ROW0, bytes.constData(), size);
    else
        result = link.WriteParamValue(241, PAR_BUZZER, 100, size);
    QCOMPARE(result, -1);
    QCOMPARE(recorder.records.size(), boxes);
    // No refused or failed send starts the time-out timer.
    QVERIFY(!link.TimerTimeout->isActive());
}

// delivered lists in order what the handler received, a payload or "-" for a no-reply report.
// requests lists the request bodies the simulator received.
void TestLink::pairing_data() {
    QTest::addColumn<QByteArrayList>("setup");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QByteArray>("inHandler");     // sent by the handler on its first call
    QTest::addColumn<QByteArrayList>("delivered"); // "-" for the no-reply report
    QTest::addColumn<QStringList>("requests");
    auto row = [](const char* name, const QByteArrayList& setup, int timeout, const char* start,
                  const QByteArray& inHandler, const QByteArrayList& delivered,
                  const QStringList& requests) {
        QTest::newRow(name) << setup << timeout << QString(start) << inHandler << delivered
                            << requests;
    };
    // These are the request bodies of "read 139" and "read 28" from replyDelivered, with replies
    // 39300000 and 312E3035.
    const QByteArray serial = "37;00008B", version = "37;00001C";

    // The device answers a request the engine never sent; the next request gets its own reply.
    row("reply while idle", {}, 1000, "unasked, then send", {}, {"0.000"}, {"0;0", "1;0"});
    // Both replies come in one read: the second was asked for by no request of the engine.
    row("two replies in one read", {"delay 300 1"}, 1000, "send, and one unasked", version,
        {"43", "312E3035"}, {"0;0", serial, version});
    // Answered after the repeat went out: the reply to the repeat follows a time-out later.
    row("late reply after a repeat", {"delay 1300 2"}, 1000, "send", serial, {"43", "39300000"},
        {"0;0", "0;0", serial});
    row("lost request answered on the repeat", {"drop 1"}, 500, "send", serial, {"43", "39300000"},
        {"0;0", "0;0", serial});
    row("send while another is outstanding", {"delay 300 1"}, 1000, "send twice", {}, {"39300000"},
        {"0;0", serial});
    // The port stays open after the report, and both late replies are still on their way.
    row("late replies after the no-reply report", {"delay 700 2"}, 300, "send", serial,
        {"-", "39300000"}, {"0;0", "0;0", serial});
    row("send while a repeated request is outstanding", {"delay 1300 2"}, 1000,
        "send, again after the repeat", {}, {"39300000"}, {"0;0", "0;0", serial});

    // Closing our end does not stop the device: its reply to the first request still comes.
    row("close, then send", {"delay 400"}, 1000, "send, close after 100, send", {}, {"39300000"},
        {"0;0", serial});
    row("SetPort, then send", {"delay 400"}, 1000, "send, set the port after 100, send", {},
        {"39300000"}, {"0;0", serial});
    // The close comes 20, 60 or 110 ms after the send, each time against a simulator started with
    // --line-rate. In every case the reply to the first request is lost and the second request
    // gets its own.
    for (const char* after : {"20", "60", "110"}) {
        const QByteArray name = QByteArray("close ") + after + " ms after the send at line rate";
        row(name, {"--line-rate"}, 1000, QByteArray("send, close after ") + after + ", send", {},
            {"39300000"}, {"0;0", serial});
    }
    // The second reply to the repeat is still on its way when the handler closes the port.
    row("handler closes after a repeated request, then a send", {"delay 1300 2"}, 1000,
        "send, the handler closes, send", {}, {"43", "39300000"}, {"0;0", "0;0", serial});
    // The send the handler left held cannot go out: the chain hears one no-reply report.
    row("unplugged while a send is held", {"delay 1300 2"}, 1000, "send, unplug in the hold",
        serial, {"43", "-"}, {"0;0", "0;0"});
    // The reply is in before the time-out's turn comes: it answers, no repeat goes out.
    row("reply while the event loop is held up", {"delay 200"}, 500, "send, block the event loop",
        {}, {"43"}, {"0;0"});
}

void TestLink::pairing() {
    QFETCH(QByteArrayList, setup);
    QFETCH(int, timeout);
    QFETCH(QString, start);
    QFETCH(QByteArray, inHandler);
    QFETCH(QByteArrayList, delivered);
    QFETCH(QStringList, requests);

    // Entries starting with "--" are the simulator's options, the rest its commands.
    QStringList options;
    for (const QByteArray& entry : setup) {
        if (entry.startsWith("--"))
            options << QString::fromLatin1(entry);
    }
    // Port 239 is used with one repeat and the row's time-out.
    SimProcess sim(239, options);
    QVERIFY(sim.Start());
    for (const QByteArray& command : setup) {
        if (!command.startsWith("--"))
            sim.Command(command);
    }
    Replies replies;
    TFrame__RS232 link;
    QCOMPARE(link.Init(1512, replies.Handler()), 0);
    QCOMPARE(link.SetPort(239, 1200, timeout, 1), 0);
    // inHandler, when given, is sent from inside the handler's first call.
    replies.inside = [&] {
        if (replies.calls.size() == 1 && !inHandler.isEmpty())
            link.SendCommand(241, inHandler.constData());
    };
    // A request written past the engine, as another program on the line might.
    auto unasked = [&](const char* body) {
        // The frame is built with ':' into a 64-byte buffer. WriteBuf must write every byte of it.
        std::uint8_t frame[64];
        const int length = BuildFrame(':', 241, body, frame, sizeof frame);
        QCOMPARE(link.VaComm1->WriteBuf(frame, length), length);
    };

    if (start == "unasked, then send") {
        // EnsureOpen opens the port without sending. The unasked reply then arrives while the link
        // is idle, and the 200 ms wait lets it reach the link before the real send, which must get
        // "0.000", not the stale "43".
        QCOMPARE(link.EnsureOpen(), 0);
        unasked("0;0");
        QTRY_COMPARE(sim.Replies(), 1);
        QTest::qWait(200);
        QCOMPARE(link.SendCommand(241, kRequestValue), 0);
    } else {
        if (start == "send, the handler closes, send")
            replies.answer = -1;
        QCOMPARE(link.SendCommand(241, "0;0"), 0);
        if (start == "send, and one unasked") {
            unasked("37;00008B");
        } else if (start == "send twice") {
            QCOMPARE(link.SendCommand(241, "37;00008B"), 0);
        } else if (start == "send, again after the repeat") {
            QTRY_COMPARE(sim.Requests().size(), 2);
            QCOMPARE(link.SendCommand(241, "37;00008B"), 0);
        } else if (start.startsWith("send, close after")) {
            // The delay is the fourth space-separated word: in "send, close after 100, send" that
            // word is "100,", and with its comma removed it gives 100 ms.
            QTest::qWait(start.section(QLatin1Char(' '), 3, 3).remove(QLatin1Char(',')).toInt());
            link.CloseLink();
            QCOMPARE(link.SendCommand(241, "37;00008B"), 0);
        } else if (start.startsWith("send, set the port")) {
            QTest::qWait(100);
            QCOMPARE(link.SetPort(239, 1200, timeout, 1), 0);
            QCOMPARE(link.SendCommand(241, "37;00008B"), 0);
        } else if (start == "send, the handler closes, send") {
            QTRY_COMPARE(replies.calls.size(), 1);
            QVERIFY(!link.VaComm1->Active());
            replies.answer = 0;
            QCOMPARE(link.SendCommand(241, "37;00008B"), 0);
        } else if (start == "send, unplug in the hold") {
            QTRY_COMPARE(replies.calls.size(), 1);
            sim.Command("unplug");
        } else if (start == "send, block the event loop") {
            QTRY_COMPARE(sim.Requests().size(), 1);
            // Sleeping for the time-out plus 300 ms, 800 ms in this row, blocks the event loop, so
            // the 200 ms-delayed reply and the expired time-out are both pending once events run
            // again.
            QThread::msleep(timeout + 300);
        }
    }

    // The test waits up to 10 s for the expected number of handler calls. It then waits two more
    // time-outs so that any extra late delivery would show up in the comparison.
    QTRY_COMPARE_WITH_TIMEOUT(replies.calls.size(), delivered.size(), 10000);
    // Nothing more turns up once the line has had time for stragglers.
    QTest::qWait(2 * timeout);
    QByteArrayList got;
    for (const Call& call : replies.calls)
        got << (call.result == 0 ? call.payload : QByteArray("-"));
    QCOMPARE(got, delivered);
    QCOMPARE(RequestBodies(sim.Requests()), requests);
}

void TestLink::smallBuffer_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("delivered"); // "-" for the no-reply report
    // 16 bytes hold the 15 of the type reply; the 23 of the value reply are cut, and what is
    // left fails its checksum.
    QTest::newRow("reply that fits") << QByteArray("0;0") << QByteArray("43");
    QTest::newRow("reply longer than the buffer") << QByteArray("1;0") << QByteArray("-");
}

void TestLink::smallBuffer() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, delivered);
    // Setting the reported pressure to 123456.789 makes the value reply longer than the 16-byte
    // buffer.
    SimProcess sim(238, {QStringLiteral("--pressure"), QStringLiteral("123456.789")});
    QVERIFY(sim.Start());
    Replies replies;
    TFrame__RS232 link;
    QCOMPARE(link.Init(16, replies.Handler()), 0);
    // With 0 repeats and a 300 ms time-out, a cut reply ends in a single no-reply report.
    QCOMPARE(link.SetPort(238, 1200, 300, 0), 0);
    QCOMPARE(link.SendCommand(241, body.constData()), 0);
    QTRY_COMPARE(replies.calls.size(), 1);
    QCOMPARE(replies.calls[0].result == 0 ? replies.calls[0].payload : QByteArray("-"), delivered);
}

void TestLink::initRefused_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("handler");
    QTest::newRow("size 0") << 0 << true;
    QTest::newRow("negative size") << -1 << true;
    QTest::newRow("empty handler") << 1512 << false;
}

void TestLink::initRefused() {
    QFETCH(int, size);
    QFETCH(bool, handler);
    Replies replies;
    TFrame__RS232 link;
    // Init refuses a buffer size of zero or less, and an empty handler, with -1.
    QCOMPARE(link.Init(size, handler ? replies.Handler() : ReplyHandler()), -1);
}

QTEST_MAIN(TestLink)
#include "tst_link.moc"
