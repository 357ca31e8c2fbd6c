// The reply dispatcher's own handling, the measurement run against the simulator and the
// protocol list.
#include "DateTimeText.h"
#include "Dialogs.h"
#include "Frame_RS232.h"
#include "Frame_graph.h"
#include "ReplyDispatcher.h"
#include "SharedState.h"
#include "SimProcess.h"
#include "TVaComm.h"
#include "Unit1.h"
#include "Unitprogress.h"
#include "Workstation.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <memory>

namespace {

const QString kNoValue = QStringLiteral("- - - - -");
const QString kNoReply = QStringLiteral("Прибор не отвечает!");

// A run in progress: Start hidden, Stop shown, the settings page locked, and adding to the
// protocol allowed.
bool Running() {
    return Form1->StartMeas->isHidden() && !Form1->StopMeas->isHidden() &&
           !Form1->TabSheet1->isEnabled() && Form1->BtnAdd2protokl->isEnabled();
}

// The opposite of Running, plus the poll timer stopped and RequestStep back at 0.
bool Idle() {
    return !Form1->StartMeas->isHidden() && Form1->StopMeas->isHidden() &&
           Form1->TabSheet1->isEnabled() && !Form1->BtnAdd2protokl->isEnabled() &&
           !Form1->TimerOpros->isActive() && RequestStep == 0;
}

// Counts the values plotted on the chart during the current run.
int Points() {
    return Form1->FrameGraph1->Series1->dataCount();
}

} // namespace

// Each test builds and shows a fresh Workstation, with a recorder that captures message boxes.
// Most tests start a simulator process that serves as the device on a serial port.
class TestMeasurement : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void timeoutHandling();
    void statusHandling();
    void repliesThatChangeNothing_data();
    void repliesThatChangeNothing();
    void startWithoutPort_data();
    void startWithoutPort();
    void valuesShownAndCharted_data();
    void valuesShownAndCharted();
    void deviceTextShownVerbatim();
    void onePollRequestPerTick();
    void stopBeforeFirstReply();
    void silentDevice();
    void unplugged_data();
    void unplugged();
    void protocolList();
    void journal_data();
    void journal();

private:
    // Starts a run on the simulator and waits for the first value.
    void StartRun(SimProcess& sim);

    // Created after the recorder and destroyed before it, so boxes shown while the station is torn
    // down are still recorded.
    std::unique_ptr<Workstation> station_;
    std::unique_ptr<Dialogs::Recorder> boxes_;
};

void TestMeasurement::init() {
    boxes_ = std::make_unique<Dialogs::Recorder>();
    station_ = std::make_unique<Workstation>();
    station_->Show();
}

void TestMeasurement::cleanup() {
    station_.reset();
    boxes_.reset();
}

// RequestStep 1001 is what the dispatcher reaches once a value has arrived, so StartRun returns
// only after the first reading.
void TestMeasurement::StartRun(SimProcess& sim) {
    QVERIFY(sim.Start());
    station_->SelectPort(sim.PortName());
    Form1->StartMeasClick();
    QVERIFY(Running());
    QTRY_COMPARE(RequestStep, 1001);
}

void TestMeasurement::timeoutHandling() {
    SimProcess sim(190);
    StartRun(sim);
    Form1->ShowDevicePanels(true);
    FormProgress->show();

    // A reply with code -1 must end the run completely. It shows one error box, hides the device
    // panels and progress window, and closes the port.
    QCOMPARE(OnDeviceReply(-1, 255, 255, nullptr), -1);
    QCOMPARE(Form1->Label_Meas->text(), kNoValue);
    QCOMPARE(boxes_->texts(), QStringList{kNoReply});
    QCOMPARE(boxes_->records[0].kind, Dialogs::Kind::Error);
    QCOMPARE(boxes_->records[0].caption, QStringLiteral("Ошибка"));
    QVERIFY(Form1->FrameVesk_Param1->GroupBox_AboutDevice->isHidden());
    QVERIFY(Form1->FrameVesk_Param1->PageControl2->isHidden());
    QVERIFY(FormProgress->isHidden());
    QVERIFY(Idle());
    QVERIFY(!Form1->RS->VaComm1->Active());
}

void TestMeasurement::statusHandling() {
    SimProcess sim(191);
    StartRun(sim);
    Form1->ShowDevicePanels(true);
    FormProgress->show();
    const QString shown = Form1->Label_Meas->text();

    // A reply with a non-zero status shows a plain box with the device's message and stops
    // polling, but does not end the run.
    QCOMPARE(OnDeviceReply(0, 241, 1, ""), -1);
    QCOMPARE(boxes_->records.size(), 1);
    QCOMPARE(boxes_->records[0].kind, Dialogs::Kind::Plain);
    QCOMPARE(boxes_->records[0].caption, QStringLiteral("АРМ Vesk"));
    QCOMPARE(boxes_->records[0].text, QStringLiteral("Команда не найдена."));
    QVERIFY(Form1->FrameVesk_Param1->GroupBox_AboutDevice->isHidden());
    QVERIFY(FormProgress->isHidden());
    QVERIFY(!Form1->TimerOpros->isActive());
    // The run keeps its look, and its step, until the operator presses "Стоп".
    QVERIFY(Form1->StartMeas->isHidden());
    QVERIFY(!Form1->TabSheet1->isEnabled());
    QCOMPARE(RequestStep, 1001);
    QCOMPARE(Form1->Label_Meas->text(), shown);
    Form1->StopMeasClick();
    QVERIFY(Idle());
}

// Each row sets a step, feeds a reply with status 0, and checks the step that follows. The label
// and chart must stay unchanged, and no box may appear.
void TestMeasurement::repliesThatChangeNothing_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("nextStep");
    QTest::newRow("step 1001") << 1001 << QByteArray("12.5") << 1001;
    QTest::newRow("step between chains") << 150 << QByteArray("12.5") << 150;
    // At step 1000 the step still moves on to 1001 even though the payload is no number, but
    // nothing is shown or charted.
    QTest::newRow("measurement that is no number") << 1000 << QByteArray("abc") << 1001;
}

void TestMeasurement::repliesThatChangeNothing() {
    QFETCH(int, step);
    QFETCH(QByteArray, payload);
    QFETCH(int, nextStep);
    // A known label text makes any change by the dispatcher visible.
    Form1->Label_Meas->setText(QStringLiteral("7.000 кПа"));
    RequestStep = step;
    QCOMPARE(OnDeviceReply(0, 241, 0, payload.constData()), 0);
    QCOMPARE(RequestStep, nextStep);
    QCOMPARE(Form1->Label_Meas->text(), QStringLiteral("7.000 кПа"));
    QCOMPARE(Points(), 0);
    QVERIFY(boxes_->records.isEmpty());
}

void TestMeasurement::startWithoutPort_data() {
    QTest::addColumn<QString>("port");
    // Both rows leave the station with no port it can open: none is chosen, or the name is past
    // 255.
    QTest::newRow("none chosen") << QString();
    QTest::newRow("beyond 255") << QStringLiteral("COM260");
}

void TestMeasurement::startWithoutPort() {
    QFETCH(QString, port);
    if (!port.isEmpty())
        station_->SelectPort(port);
    // Page 1 is selected first, so the switch back to page 0 after the failure can be seen.
    Form1->PageControl1->setCurrentIndex(1);
    Form1->StartMeasClick();
    QCOMPARE(boxes_->texts(), QStringList{QStringLiteral("Невозможно открыть порт!")});
    QCOMPARE(boxes_->records[0].kind, Dialogs::Kind::Error);
    QCOMPARE(Form1->PageControl1->currentIndex(), 0);
    QVERIFY(Idle());
}

void TestMeasurement::valuesShownAndCharted_data() {
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("label");
    // Before a unit is known, the label is the value with a trailing space.
    QTest::newRow("before any identity read") << QString() << QStringLiteral("101.325 ");
    QTest::newRow("with the unit") << QStringLiteral("кПа") << QStringLiteral("101.325 кПа");
}

void TestMeasurement::valuesShownAndCharted() {
    QFETCH(QString, unit);
    SimProcess sim(192, {QStringLiteral("--pressure"), QStringLiteral("101.325")});
    Form1->FPressureUnit = unit;
    StartRun(sim);
    QTEST(Form1->Label_Meas->text(), "label");
    QCOMPARE(Points(), 1);
    // The value goes through a float, so the chart holds double(101.325f), not 101.325 exactly.
    QCOMPARE(Form1->FrameGraph1->Series1->data()->at(0)->value, double(101.325f));
    // The first request the simulator received must be exactly this text.
    QCOMPARE(sim.Requests().value(0), QStringLiteral(":241;1;0;892"));
}

void TestMeasurement::deviceTextShownVerbatim() {
    Form1->FPressureUnit = QStringLiteral("кПа");
    // No simulator here: the step is set by hand so the reply counts as an awaited value.
    RequestStep = 1000;
    QCOMPARE(OnDeviceReply(0, 241, 0, "1<b>2"), 0);
    QCOMPARE(Form1->Label_Meas->text(), QStringLiteral("1<b>2 кПа"));
    // Markup in what the device sends is shown as it is, never interpreted.
    QCOMPARE(Form1->Label_Meas->textFormat(), Qt::PlainText);
}

// One request comes from StartRun and one from each of three ticks, so the simulator sees 4
// requests and the chart holds 4 points.
void TestMeasurement::onePollRequestPerTick() {
    SimProcess sim(194);
    StartRun(sim);
    // The test drives the ticks itself.
    Form1->TimerOpros->stop();
    for (int tick = 0; tick < 3; ++tick) {
        Form1->TimerOprosTimer();
        // The first tick sends a request and moves to step 1000, the step at which a value is
        // outstanding.
        QCOMPARE(RequestStep, 1000);
        Form1->TimerOprosTimer(); // the value is still outstanding: nothing goes out
        QTRY_COMPARE(RequestStep, 1001);
    }
    QCOMPARE(sim.Requests().size(), 4);
    QCOMPARE(Points(), 4);
}

void TestMeasurement::stopBeforeFirstReply() {
    SimProcess sim(195);
    QVERIFY(sim.Start());
    // The simulator is told to delay its replies, so Stop comes before any value can arrive.
    sim.Command("delay 300");
    station_->SelectPort(sim.PortName());
    Form1->StartMeasClick();
    Form1->StopMeasClick();
    QVERIFY(Idle());
    QCOMPARE(Form1->Label_Meas->text(), kNoValue);
    QVERIFY(!Form1->RS->VaComm1->Active());
    // The wait is twice the delay given to the simulator, so a late reply would have arrived by
    // now. It must not change the label or the chart.
    QTest::qWait(600);
    QCOMPARE(Form1->Label_Meas->text(), kNoValue);
    QCOMPARE(Points(), 0);
}

void TestMeasurement::silentDevice() {
    SimProcess sim(196);
    QVERIFY(sim.Start());
    sim.Command("silent on");
    station_->SelectPort(sim.PortName());
    Form1->StartMeasClick();
    // Two repeats at 1500 ms: the report comes after 4.5 s.
    QTRY_COMPARE_WITH_TIMEOUT(boxes_->records.size(), 1, 8000);
    QCOMPARE(boxes_->records[0].text, kNoReply);
    // The three requests are the first one plus two repeats.
    QCOMPARE(sim.Requests().size(), 3);
    QVERIFY(Idle());
    QCOMPARE(Form1->Label_Meas->text(), kNoValue);
}

void TestMeasurement::unplugged_data() {
    QTest::addColumn<bool>("midRequest");
    QTest::addColumn<QString>("message");
    QTest::newRow("while a value is outstanding") << true << kNoReply;
    QTest::newRow("between two values") << false << QStringLiteral("Порт недоступен!");
}

void TestMeasurement::unplugged() {
    QFETCH(bool, midRequest);
    QFETCH(QString, message);
    SimProcess sim(197);
    StartRun(sim);
    Form1->TimerOpros->stop();
    // With the device silenced and one tick sent, a value is outstanding when the adapter
    // disappears.
    if (midRequest) {
        sim.Command("silent on");
        Form1->TimerOprosTimer();
        QCOMPARE(RequestStep, 1000);
    }
    sim.Command("unplug");
    QTRY_VERIFY(!Form1->RS->VaComm1->Active());
    // Poll ticks keep falling due while the box is open.
    int ticksBehindBox = 0;
    // Up to three ticks are fired from inside the box, the way poll ticks keep falling due while
    // it is open.
    boxes_->whileShown = [&ticksBehindBox](const Dialogs::Record&) {
        if (ticksBehindBox++ < 3)
            Form1->TimerOprosTimer();
    };
    if (!midRequest)
        Form1->TimerOprosTimer();
    QTRY_COMPARE_WITH_TIMEOUT(boxes_->records.size(), 1, 8000);
    // A value that was outstanding is reported as no reply; a tick between values reports the port
    // as unavailable.
    QCOMPARE(boxes_->records[0].text, message);
    QVERIFY(Idle());
    // No further boxes stack up behind the first.
    QTest::qWait(1200);
    QCOMPARE(boxes_->records.size(), 1);

    // Once the adapter is back, a new run works.
    boxes_->whileShown = nullptr;
    sim.Command("replug");
    sim.Command("silent off");
    Form1->StartMeasClick();
    QVERIFY(Running());
    QTRY_COMPARE(RequestStep, 1001);
    // The new run starts and reads a value without a second box.
    QCOMPARE(boxes_->records.size(), 1);
}

void TestMeasurement::protocolList() {
    // Clearing and export are both disabled while the protocol list is empty.
    QVERIFY(!Form1->BitBtnClear->isEnabled());
    QVERIFY(!Form1->BitBtnTest2Excel->isEnabled());
    const QStringList labels{kNoValue, QStringLiteral("101.325 кПа")};
    for (const QString& label : labels) {
        Form1->Label_Meas->setText(label);
        // The time is taken before and after the add, so a row stamped just as the second changes
        // still matches one of them.
        const QString before = LongTimeText(QTime::currentTime());
        Form1->BtnAdd2protoklClick();
        const QString after = LongTimeText(QTime::currentTime());
        const QTreeWidgetItem* row =
            Form1->lvReport->topLevelItem(Form1->lvReport->topLevelItemCount() - 1);
        // Column 1 copies the label as shown, including the placeholder when there is no value.
        QCOMPARE(row->text(1), label);
        QVERIFY2(row->text(0) == before || row->text(0) == after, qPrintable(row->text(0)));
    }
    QCOMPARE(Form1->lvReport->topLevelItemCount(), 2);
    QVERIFY(Form1->BitBtnClear->isEnabled());
    QVERIFY(Form1->BitBtnTest2Excel->isEnabled());

    Form1->BitBtnClearClick();
    QCOMPARE(Form1->lvReport->topLevelItemCount(), 0);
    QVERIFY(!Form1->BitBtnTest2Excel->isEnabled());
    // After clearing, export is disabled but Clear stays enabled; a second Clear on the empty list
    // changes nothing.
    QVERIFY(Form1->BitBtnClear->isEnabled());
    Form1->BitBtnClearClick();
    QCOMPARE(Form1->lvReport->topLevelItemCount(), 0);
}

void TestMeasurement::journal_data() {
    QTest::addColumn<bool>("writable");
    QTest::newRow("every reading kept") << true;
    // The journal's folder is taken by a file: the run goes on without it.
    QTest::newRow("no journal possible") << false;
}

void TestMeasurement::journal() {
    QFETCH(bool, writable);
    const QString runs = station_->DataHome() + QStringLiteral("/vesk/runs");
    if (!writable) {
        // A plain file at the journal's path keeps its folder from being created.
        QVERIFY(QDir().mkpath(station_->DataHome() + QStringLiteral("/vesk")));
        QFile blocker(runs);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    SimProcess sim(191, {QStringLiteral("--pressure"), QStringLiteral("12.5")});
    Form1->FPressureUnit = QStringLiteral("кПа");
    StartRun(sim);
    QTRY_VERIFY(Points() >= 3);
    // When the journal cannot be written, exactly one DefaultError box appears, and it names the
    // folder's path.
    QCOMPARE(boxes_->count(Dialogs::Kind::DefaultError), writable ? 0 : 1);
    if (!writable) {
        QVERIFY2(boxes_->records.last().text.contains(runs), qPrintable(boxes_->texts().join('|')));
        QVERIFY(Running());
        Form1->StopMeasClick();
        return;
    }

    // Each line is on disk as soon as its reading is shown, before the run ends.
    const QStringList files = QDir(runs).entryList(
        {QStringLiteral("*Z-00000000.csv"), QStringLiteral("*Z.csv")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile file(runs + QLatin1Char('/') + files.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The file starts with a header line, then one line per reading.
    QCOMPARE(lines.first(), QByteArray("utc_time,value,unit"));
    const int shown = Points();
    // Splitting on '\n' adds an empty element after the last newline, so lines.size() - 2 is the
    // number of readings. Example: three readings give 5 elements and 5 - 2 = 3 ≥ 2.
    QVERIFY2(lines.size() - 2 >= shown - 1, lines.join('|').constData());
    for (const QByteArray& line : lines.mid(1, shown - 1))
        QVERIFY2(line.endsWith(",12.500,кПа") && line.contains('T') && line.contains("Z,"),
                 line.constData());
    Form1->StopMeasClick();
}

QTEST_MAIN(TestMeasurement)
#include "tst_measurement.moc"
