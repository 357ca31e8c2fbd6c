// The link check, the identity and settings read and the settings write against vesk-sim:
// what goes out in which order, and what the operator sees at the end.
#include "Dialogs.h"
#include "Frame_RS232.h"
#include "Frame_graph.h"
#include "Requests.h"
#include "SharedState.h"
#include "SimProcess.h"
#include "TVaComm.h"
#include "Unit1.h"
#include "Unitcalib.h"
#include "Unitprogress.h"
#include "Workstation.h"

#include <QEvent>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <memory>

namespace {

// Read sets the port itself and calls the read handler; LinkCheck clicks the link-check button.
enum class Starter { Read, LinkCheck };

// The only message box text the link check is expected to leave.
const QString kLinkUp = QStringLiteral("Связь с прибором установлена!");

// The parameter frame on the main form; the tests reach the device controls through it.
TFrameVesk_Param& Frame() {
    return *Form1->FrameVesk_Param1;
}

// True only when the device-info group, the page control and the read button are all visible.
bool PanelsShown() {
    return !Frame().GroupBox_AboutDevice->isHidden() && !Frame().PageControl2->isHidden() &&
           !Frame().Btn_ReadDevParams->isHidden();
}

// Whether the main form's serial component is active; each finished chain leaves it closed.
bool PortOpen() {
    return Form1->RS->VaComm1->Active();
}

// The caption and gauge range the progress window had each time it was hidden again.
class ProgressLog : public QObject {
public:
    // Watches the global progress window for as long as this object exists, which is the calling
    // test's scope.
    ProgressLog() { FormProgress->installEventFilter(this); }
    QStringList entries;

protected:
    // Logs the title and gauge range on each Hide event. Returning false lets the window handle
    // the event as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide)
            entries << QStringLiteral("%1 %2..%3")
                           .arg(FormProgress->windowTitle())
                           .arg(FormProgress->Gauge->minimum())
                           .arg(FormProgress->Gauge->maximum());
        return false;
    }
};

} // namespace

// Lets Starter be a QTest data column.
Q_DECLARE_METATYPE(Starter)

class TestSettingsChain : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void chains_data();
    void chains();
    void deviceTypeThirteen_data();
    void deviceTypeThirteen();
    void writeThenReadBack();
    void linkCheckWithoutPort();
    void readBeforeAnyPort();

private:
    void Start(Starter starter, const SimProcess& sim);

    std::unique_ptr<Dialogs::Recorder> boxes_;
    std::unique_ptr<Workstation> station_;
};

// QtTest calls this before each test function, so every test gets a fresh dialog recorder and a
// freshly shown workstation.
void TestSettingsChain::init() {
    boxes_ = std::make_unique<Dialogs::Recorder>();
    station_ = std::make_unique<Workstation>();
    station_->Show();
}

// The workstation is destroyed first, while the recorder still exists.
void TestSettingsChain::cleanup() {
    station_.reset();
    boxes_.reset();
}

// Selects the simulator's port in the workstation first; the link check needs nothing more.
void TestSettingsChain::Start(Starter starter, const SimProcess& sim) {
    station_->SelectPort(sim.PortName());
    if (starter == Starter::LinkCheck) {
        Frame().BitBtn1->click();
        return;
    }
    // "Считать" uses the port and timing that a link check or a measurement start set last.
    QCOMPARE(Form1->RS->SetPortByName(sim.PortName(), 1200, 1000, 1), 0);
    // Read calls the handler directly once the port is set, and the call expects success (0) from
    // SetPortByName.
    Frame().Btn_ReadDevParamsClick();
}

void TestSettingsChain::chains_data() {
    QTest::addColumn<Starter>("starter");
    QTest::addColumn<int>("address");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("boxes");

    // Read's first request carries no device address. The two access writes and the nine identity
    // reads follow, addressed to 241.
    QTest::newRow("Считать, device at 241")
        << Starter::Read << 241
        << (QStringList{"0;0", AccessWrite(241), AccessWrite(241)} + IdentityReads(241))
        << QStringList();
    // The first request is the same as for 241, so the address 7 used by the follow-ups can only
    // have come from the device's reply.
    QTest::newRow("Считать, device at 7: follow-ups go where the reply came from")
        << Starter::Read << 7
        << (QStringList{"0;0", AccessWrite(7), AccessWrite(7)} + IdentityReads(7)) << QStringList();
    // The link check addresses its first request to 241 itself and ends with the one information
    // box.
    QTest::newRow("Проверить связь")
        << Starter::LinkCheck << 241
        << (QStringList{"241;0;0", AccessWrite(241), AccessWrite(241)} + IdentityReads(241))
        << QStringList{kLinkUp};
}

void TestSettingsChain::chains() {
    QFETCH(Starter, starter);
    QFETCH(int, address);
    QFETCH(QStringList, requests);
    // The simulator is given address, range, unit and serial, which the checks below expect to see
    // on the frame.
    SimProcess sim(180,
                   {QStringLiteral("--address"), QString::number(address),
                    QStringLiteral("--range"), QStringLiteral("0:600"), QStringLiteral("--unit"),
                    QStringLiteral("0"), QStringLiteral("--serial"), QStringLiteral("4567")});
    QVERIFY(sim.Start());
    ProgressLog progress;
    Start(starter, sim);

    // Waits for the chain's end: step back at 0, port closed, and at least the expected number of
    // requests logged. Any extra request already logged then fails the exact comparison below.
    QTRY_VERIFY(RequestStep == 0 && !PortOpen() && sim.Requests().size() >= requests.size());
    QCOMPARE(Bodies(sim.Requests()), requests);
    // QTEST compares against the "boxes" column directly, so that column is not fetched.
    QTEST(boxes_->texts(), "boxes");
    // Only the link check leaves a box, and it must be an information box with an empty caption.
    if (!boxes_->records.isEmpty()) {
        QCOMPARE(boxes_->records[0].kind, Dialogs::Kind::Information);
        QCOMPARE(boxes_->records[0].caption, QString());
    }

    QVERIFY(PanelsShown());
    // The serial 4567 is shown padded to eight digits.
    QCOMPARE(Frame().eb_ZavNo->text(), QStringLiteral("00004567"));
    QCOMPARE(Frame().eb_Ver->text(), QStringLiteral("1.05"));
    // The unit from the read reaches the frame's range text, the form's pressure unit, the graph
    // axis and the Pmax box title alike.
    QCOMPARE(Frame().eb_Diap->text(), QStringLiteral("0....6  МПа"));
    QCOMPARE(Form1->FPressureUnit, QStringLiteral("МПа"));
    QCOMPARE(Form1->FrameGraph1->LeftAxisTitle(), QStringLiteral("МПа"));
    QCOMPARE(Frame().FrameCalib1->GroupBox_Pmax->title(), QStringLiteral(" P максимальное, МПа"));
    // The simulator's settings: averaging 1, decimals 3, Russian names, buzzer at 100 %.
    QCOMPARE(Frame().CSpinEdit_cUsred->value(), 1);
    QCOMPARE(Frame().CSpinEdit_cDecDig->value(), 3);
    QCOMPARE(Frame().cb_Lang->currentIndex(), 1);
    QCOMPARE(Frame().CSpin_VPI->value(), 100);
    // The read changed two shown values (4 decimals and a 4 % buzzer at start-up).
    QVERIFY(Frame().Btn_WriteDevParams->isEnabled());
    QVERIFY(Frame().Btn_ReadDevParams->isEnabled());
    // The progress window was hidden exactly once, after the read, with a gauge range of 1..11.
    QCOMPARE(progress.entries, QStringList{QStringLiteral(" Чтение настроек... 1..11")});
    QVERIFY(FormProgress->isHidden());
}

void TestSettingsChain::deviceTypeThirteen_data() {
    QTest::addColumn<Starter>("starter");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("endStep");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<int>("points");

    // One value, no polling; the port stays open.
    QTest::newRow("Считать") << Starter::Read << QStringList{"0;0", "241;1;0"} << QStringList()
                             << 1001 << true << 1;
    // The link check sends one request, ends at step 200 with the port closed, and plots nothing.
    QTest::newRow("Проверить связь") << Starter::LinkCheck << QStringList{"241;0;0"}
                                     << QStringList{kLinkUp} << 200 << false << 0;
}

void TestSettingsChain::deviceTypeThirteen() {
    QFETCH(Starter, starter);
    QFETCH(QStringList, requests);
    QFETCH(int, endStep);
    QFETCH(bool, portOpen);
    QFETCH(int, points);
    // The type 13 simulator reports one pressure value, which Read should plot and show.
    SimProcess sim(181, {QStringLiteral("--type"), QStringLiteral("13"),
                         QStringLiteral("--pressure"), QStringLiteral("101.325")});
    QVERIFY(sim.Start());
    // The panels are shown first, so the hidden checks below show that the chain hid them.
    Form1->ShowDevicePanels(true);
    Start(starter, sim);

    // The waits follow the chain's order: all replies, then the end step, then the port state.
    QTRY_COMPARE(sim.Replies(), requests.size());
    QTRY_COMPARE(RequestStep, endStep);
    QTRY_COMPARE(PortOpen(), portOpen);
    QCOMPARE(Bodies(sim.Requests()), requests);
    QTEST(boxes_->texts(), "boxes");
    QVERIFY(Frame().GroupBox_AboutDevice->isHidden());
    QVERIFY(Frame().PageControl2->isHidden());
    // Read plots the single value and shows it with a trailing space; the link check plots none.
    QCOMPARE(Form1->FrameGraph1->Series1->dataCount(), points);
    if (points > 0)
        QCOMPARE(Form1->Label_Meas->text(), QStringLiteral("101.325 "));
    // Neither start leaves the polling timer running.
    QVERIFY(!Form1->TimerOpros->isActive());
}

void TestSettingsChain::writeThenReadBack() {
    SimProcess sim(182);
    QVERIFY(sim.Start());
    // A link check grants the access the writes need.
    Start(Starter::LinkCheck, sim);
    QTRY_VERIFY(RequestStep == 0 && !PortOpen());
    // Requests before the write are counted so that only the write chain's requests are compared.
    const int before = sim.Requests().size();
    // Clears the link-check box, so that the empty-records check later covers only the write.
    boxes_->clear();

    TFrameVesk_Param& frame = Frame();
    frame.CSpinEdit_cUsred->setValue(10);
    frame.CSpinEdit_cDecDig->setValue(2);
    frame.cb_Lang->setCurrentIndex(0);
    frame.CSpin_VPI->setValue(50);
    QVERIFY(frame.Btn_WriteDevParams->isEnabled());
    ProgressLog progress;
    frame.Btn_WriteDevParams->click();

    // Each value goes out in hex: 10 is 0A, 2 is 02, 0 is 00 and 50 is 32. The parameters follow
    // the order of the last four identity reads. One access write and a full read-back come after
    // them.
    const QStringList expected =
        QStringList{"241;38;00000E;0A", "241;38;00000C;02", "241;38;00006F;00", "241;38;00009E;32",
                    AccessWrite(241)} +
        IdentityReads(241);
    QTRY_VERIFY(RequestStep == 0 && !PortOpen() &&
                sim.Requests().size() >= before + expected.size());
    QCOMPARE(Bodies(sim.Requests().mid(before)), expected);
    QVERIFY(boxes_->records.isEmpty());
    // The write shows its own progress range, 100..103, and then the read-back shows 1..11.
    QCOMPARE(progress.entries, (QStringList{QStringLiteral(" Запись настроек... 100..103"),
                                            QStringLiteral(" Чтение настроек... 1..11")}));

    // The simulator's stored settings show that the writes reached the device.
    const QJsonObject device = sim.Dump();
    QCOMPARE(device.value("averaging").toInt(), 10);
    QCOMPARE(device.value("decimals").toInt(), 2);
    QCOMPARE(device.value("unit_lang").toInt(), 0);
    QCOMPARE(device.value("buzzer").toInt(), 50);
    // The frame shows the values read back, which match the values written.
    QCOMPARE(frame.CSpinEdit_cUsred->value(), 10);
    QCOMPARE(frame.CSpinEdit_cDecDig->value(), 2);
    QCOMPARE(frame.cb_Lang->currentIndex(), 0);
    QCOMPARE(frame.CSpin_VPI->value(), 50);
}

void TestSettingsChain::linkCheckWithoutPort() {
    // Nothing chosen in the port list: no send, no message, nothing opened.
    QCOMPARE(Frame().ComboBox_Port->currentIndex(), -1);
    // The combo box index of -1 holds because init builds a fresh workstation with no port
    // selected.
    Frame().BitBtn1->click();
    QVERIFY(boxes_->records.isEmpty());
    QCOMPARE(RequestStep, 0);
    QVERIFY(!PortOpen());
    QVERIFY(!Form1->RS->TimerTimeout->isActive());
}

// No port has been set up in this test, so the read button is refused at once.
void TestSettingsChain::readBeforeAnyPort() {
    Form1->ShowDevicePanels(true);
    Frame().Btn_ReadDevParams->click();
    // The box is an error box with a caption, unlike the information box of a link check.
    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Порт недоступен!")});
    QCOMPARE(boxes_->records[0].kind, Dialogs::Kind::Error);
    QCOMPARE(boxes_->records[0].caption, QStringLiteral("Ошибка"));
    QCOMPARE(RequestStep, 0);
    QVERIFY(!Form1->RS->TimerTimeout->isActive());
    // The refusal leaves the panels as they were shown.
    QVERIFY(PanelsShown());
}

QTEST_MAIN(TestSettingsChain)
#include "tst_settings_chain.moc"
