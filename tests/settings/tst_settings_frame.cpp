// The parameters frame as the operator handles it, and the progress window.
#include "Dialogs.h"
#include "SharedState.h"
#include "SimProcess.h"
#include "Unit1.h"
#include "Unitcalib.h"
#include "Unitprogress.h"
#include "Workstation.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace {

// Dereferences the main form's parameters frame, so Form1 must already exist, which init arranges
// through the Workstation.
TFrameVesk_Param& Frame() {
    return *Form1->FrameVesk_Param1;
}

// How the operator tries to reach the other page.
enum class Switch { MouseOnTab, ArrowOnTabBar, WheelOnTabBar, CtrlTabInPage };

// Sends one operator input aimed at the tab with index target. The arrow and wheel ways use target
// only for direction: Left, or a wheel delta of +120, when target lies before the current tab,
// otherwise Right or -120. Ctrl+Tab ignores target and goes to whichever page the tab widget picks
// next.
void TrySwitch(Switch how, int target) {
    QTabBar* tabs = Frame().PageControl2->tabBar();
    switch (how) {
    case Switch::MouseOnTab:
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(target).center());
        break;
    case Switch::ArrowOnTabBar:
        QTest::keyClick(tabs, target < tabs->currentIndex() ? Qt::Key_Left : Qt::Key_Right);
        break;
    case Switch::WheelOnTabBar: {
        // The wheel is turned over the centre of the current tab; the global position is mapped
        // from the tab bar so both coordinates agree.
        const QPointF at = tabs->tabRect(tabs->currentIndex()).center();
        const int delta = target < tabs->currentIndex() ? 120 : -120;
        QWheelEvent wheel(at, tabs->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(tabs, &wheel);
        break;
    }
    case Switch::CtrlTabInPage: {
        // Picks a control inside the page now shown: the calibration frame's spin edit on page 1,
        // the averaging spin otherwise. The cast gives both branches of the conditional one
        // pointer type.
        QWidget* inPage = Frame().PageControl2->currentIndex() == 1
                              ? static_cast<QWidget*>(Frame().FrameCalib1->CSpinEdit_Appprox)
                              : Frame().CSpinEdit_cUsred;
        QTest::keyClick(inPage, Qt::Key_Tab, Qt::ControlModifier);
        break;
    }
    }
}

} // namespace

// Registers Switch with the meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(Switch)

class TestSettingsFrame : public QObject {
    Q_OBJECT
private slots:
    // Every test gets a fresh dialog recorder and workstation, with the device panels shown.
    void init();
    void cleanup();

    void progressCaptionAndRange_data();
    void progressCaptionAndRange();
    void progressShownAgainWhileVisible();
    void gaugeFollowsStep_data();
    void gaugeFollowsStep();
    void gaugeTimerRuns();
    void progressCloseOnlyHides();
    void startersHideProgress_data();
    void startersHideProgress();
    void pageSwitch_data();
    void pageSwitch();
    void enterReads_data();
    void enterReads();
    void operatorChangesEnableWrite_data();
    void operatorChangesEnableWrite();
    void portListItems();

private:
    std::unique_ptr<Dialogs::Recorder> boxes_;
    std::unique_ptr<Workstation> station_;
};

void TestSettingsFrame::init() {
    boxes_ = std::make_unique<Dialogs::Recorder>();
    station_ = std::make_unique<Workstation>();
    station_->Show();
    Form1->ShowDevicePanels(true);
    // Clicks and key presses only reach widgets once the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
}

// Tears down in reverse order of creation: the workstation first, then the recorder that caught
// its message boxes.
void TestSettingsFrame::cleanup() {
    station_.reset();
    boxes_.reset();
}

void TestSettingsFrame::progressCaptionAndRange_data() {
    QTest::addColumn<int>("earlierStep"); // shown and hidden at this step first; 0: not shown
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");

    const QString read = QStringLiteral(" Чтение настроек...");
    const QString write = QStringLiteral(" Запись настроек...");
    const QString calibRead = QStringLiteral(" Чтение калибровочных коэффициентов...");
    const QString calibWrite = QStringLiteral(" Запись калибровочных коэффициентов...");
    QTest::newRow("read") << 0 << 2 << read << 1 << 11;
    QTest::newRow("write") << 0 << 101 << write << 100 << 103;
    QTest::newRow("write, then the read back") << 101 << 2 << read << 1 << 11;
    QTest::newRow("link check going on as a read") << 0 << 1 << read << 1 << 11;
    QTest::newRow("calibration read") << 0 << 300 << calibRead << 301 << 312;
    QTest::newRow("calibration write") << 0 << 400 << calibWrite << 400 << 412;
    QTest::newRow("calibration write after a read") << 2 << 401 << calibWrite << 400 << 412;
    QTest::newRow("read after a calibration write") << 400 << 3 << read << 1 << 11;
    QTest::newRow("read after a calibration read") << 300 << 2 << read << 1 << 11;
    QTest::newRow("step 0 keeps what was there") << 300 << 0 << calibRead << 301 << 312;
    QTest::newRow("step 0 at first") << 0 << 0 << QStringLiteral("Чтение настроек") << 1 << 10;
    QTest::newRow("calibration sampling keeps it") << 101 << 312 << write << 100 << 103;
    QTest::newRow("a step of no range keeps it") << 2 << 1000 << read << 1 << 11;
}

// RequestStep is the shared global the progress window reads; the show and hide for the earlier
// step leave its caption and range in place for the second show.
void TestSettingsFrame::progressCaptionAndRange() {
    QFETCH(int, earlierStep);
    QFETCH(int, step);
    if (earlierStep != 0) {
        RequestStep = earlierStep;
        FormProgress->show();
        FormProgress->hide();
    }
    RequestStep = step;
    FormProgress->show();
    QTEST(FormProgress->windowTitle(), "caption");
    QTEST(FormProgress->Gauge->minimum(), "min");
    QTEST(FormProgress->Gauge->maximum(), "max");
}

// A second show while the window is already up does not pick again: the write step 101 leaves the
// read caption and maximum 11 from step 2.
void TestSettingsFrame::progressShownAgainWhileVisible() {
    RequestStep = 2;
    FormProgress->show();
    RequestStep = 101;
    FormProgress->show();
    FormProgress->raise();
    QCOMPARE(FormProgress->windowTitle(), QStringLiteral(" Чтение настроек..."));
    QCOMPARE(FormProgress->Gauge->maximum(), 11);
}

// The gauge takes the step clamped into its range and shows the percentage truncated: for the
// read, step 2 in 1..11 is (2-1)*100/10 = 10%; for the write, 102 in 100..103 is 200/3 = 66%. Step
// 300 below the calibration read's 301 gives 301 and 0%. Step 0 and a hidden window leave the
// gauge at its earlier value.
void TestSettingsFrame::gaugeFollowsStep_data() {
    QTest::addColumn<int>("rangeStep"); // the step the window was shown at
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("read, step 2") << 2 << 2 << true << 2 << "10%";
    QTest::newRow("read, step 11") << 2 << 11 << true << 11 << "100%";
    QTest::newRow("write, step 102") << 101 << 102 << true << 102 << "66%";
    // The gauge clamps: QProgressBar alone would ignore 413 and stay short of the end.
    QTest::newRow("calibration write, step 413") << 400 << 413 << true << 412 << "100%";
    QTest::newRow("calibration read, step 300") << 300 << 300 << true << 301 << "0%";
    QTest::newRow("read range, a write step") << 2 << 103 << true << 11 << "100%";
    QTest::newRow("step 0 leaves it") << 2 << 0 << true << 2 << "10%";
    QTest::newRow("hidden window left alone") << 2 << 9 << false << 2 << "10%";
}

// Timer1 is stopped so that only the two explicit Timer1Timer calls move the gauge. The first call
// sets it to the showing step, the second to the step under test.
void TestSettingsFrame::gaugeFollowsStep() {
    QFETCH(int, rangeStep);
    QFETCH(int, step);
    QFETCH(bool, visible);
    FormProgress->Timer1->stop();
    RequestStep = rangeStep;
    FormProgress->show();
    FormProgress->Timer1Timer();
    if (!visible)
        FormProgress->hide();
    RequestStep = step;
    FormProgress->Timer1Timer();
    QTEST(FormProgress->Gauge->value(), "value");
    QTEST(FormProgress->Gauge->text(), "text");
}

// With the timer left running, the gauge reaches the new step on its own; QTRY_COMPARE polls until
// it does or times out.
void TestSettingsFrame::gaugeTimerRuns() {
    RequestStep = 2;
    FormProgress->show();
    RequestStep = 7;
    QTRY_COMPARE(FormProgress->Gauge->value(), 7);
}

// Closing the progress window only hides it: its timer keeps running, the main form stays up, and
// it can be shown again.
void TestSettingsFrame::progressCloseOnlyHides() {
    RequestStep = 2;
    FormProgress->show();
    QVERIFY(FormProgress->close());
    QVERIFY(FormProgress->isHidden());
    QVERIFY(FormProgress->Timer1->isActive());
    QVERIFY(Form1->isVisible());
    FormProgress->show();
    QVERIFY(FormProgress->isVisible());
}

// Each of the four ways to start or stop an exchange.
void TestSettingsFrame::startersHideProgress_data() {
    QTest::addColumn<QString>("starter");
    QTest::newRow("Считать") << "read";
    QTest::newRow("Записать") << "write";
    QTest::newRow("Проверить связь") << "link check";
    QTest::newRow("Стоп") << "stop";
}

// Every starter must hide a progress window that was left showing.
void TestSettingsFrame::startersHideProgress() {
    QFETCH(QString, starter);
    // A chain abandoned half-way, its progress still up.
    RequestStep = 5;
    FormProgress->show();
    if (starter == "read")
        Frame().Btn_ReadDevParamsClick();
    else if (starter == "write")
        Frame().Btn_WriteDevParamsClick();
    else if (starter == "link check")
        Frame().BitBtn1Click();
    else
        Form1->StopMeasClick();
    QVERIFY(FormProgress->isHidden());
}

// While idle, every way lands on page 0, except Ctrl+Tab, which goes forward to page 2. While a
// calibration runs, every way leaves the frame on page 1.
void TestSettingsFrame::pageSwitch_data() {
    QTest::addColumn<bool>("calibrating");
    QTest::addColumn<Switch>("how");
    QTest::addColumn<int>("page");

    QTest::newRow("mouse, idle") << false << Switch::MouseOnTab << 0;
    QTest::newRow("mouse, calibrating") << true << Switch::MouseOnTab << 1;
    QTest::newRow("arrow key, idle") << false << Switch::ArrowOnTabBar << 0;
    QTest::newRow("arrow key, calibrating") << true << Switch::ArrowOnTabBar << 1;
    QTest::newRow("wheel, idle") << false << Switch::WheelOnTabBar << 0;
    QTest::newRow("wheel, calibrating") << true << Switch::WheelOnTabBar << 1;
    // Ctrl+Tab goes on to the next page, "Поверка".
    QTest::newRow("Ctrl+Tab, idle") << false << Switch::CtrlTabInPage << 2;
    QTest::newRow("Ctrl+Tab, calibrating") << true << Switch::CtrlTabInPage << 1;
}

// Each row starts on the calibration page, with the "running" state given only by the disabled
// button.
void TestSettingsFrame::pageSwitch() {
    QFETCH(bool, calibrating);
    QFETCH(Switch, how);
    Frame().PageControl2->setCurrentIndex(1);
    // "Начать подстройку" is disabled for as long as a calibration runs.
    Frame().FrameCalib1->ButtonReadABC->setEnabled(!calibrating);
    TrySwitch(how, 0);
    QTEST(Frame().PageControl2->currentIndex(), "page");
    // The calibration frame is visible exactly when page 1 is current, so a blocked switch must
    // not leave it hidden.
    QVERIFY(Frame().FrameCalib1->isVisible() == (Frame().PageControl2->currentIndex() == 1));
}

// The control column is a '/'-separated path of object names below the frame. Reads is the number
// of read clicks expected per key; each row presses two keys.
void TestSettingsFrame::enterReads_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("reads");

    QTest::newRow("averaging spin") << "CSpinEdit_cUsred"
                                    << "" << 1;
    QTest::newRow("buzzer spin") << "CSpin_VPI"
                                 << "" << 1;
    QTest::newRow("language list") << "cb_Lang"
                                   << "" << 1;
    QTest::newRow("serial number field") << "eb_ZavNo"
                                         << "" << 1;
    QTest::newRow("port list") << "ComboBox_Port"
                               << "" << 1;
    QTest::newRow("the read button itself") << "Btn_ReadDevParams"
                                            << "" << 1;
    QTest::newRow("the write button takes Enter itself") << "Btn_WriteDevParams"
                                                         << "" << 0;
    QTest::newRow("read button disabled") << "CSpinEdit_cUsred"
                                          << "disabled" << 0;
    QTest::newRow("panels hidden") << "ComboBox_Port"
                                   << "no panels" << 0;
    QTest::newRow("on the calibration page") << "FrameCalib1/CSpinEdit_Appprox"
                                             << "calibration page" << 0;
    QTest::newRow("while a calibration runs") << "CSpinEdit_cUsred"
                                              << "calibrating" << 0;
    QTest::newRow("Shift+Enter") << "CSpinEdit_cUsred"
                                 << "shift" << 0;
}

// The write button is enabled for every row so that the write-button row can take focus and click.
void TestSettingsFrame::enterReads() {
    QFETCH(QString, control);
    QFETCH(QString, setup);
    TFrameVesk_Param& frame = Frame();
    frame.Btn_WriteDevParams->setEnabled(true);
    if (setup == "disabled")
        frame.Btn_ReadDevParams->setEnabled(false);
    if (setup == "no panels")
        Form1->ShowDevicePanels(false);
    if (setup == "calibration page")
        frame.PageControl2->setCurrentIndex(1);
    if (setup == "calibrating")
        frame.FrameCalib1->ButtonReadABC->setEnabled(false);

    // Each name is looked up among the descendants of the one before it, starting at the frame.
    QWidget* target = &frame;
    for (const QString& name : control.split('/'))
        target = target->findChild<QWidget*>(name);
    QVERIFY(target);
    QVERIFY(target->isVisible());
    QSignalSpy readClicks(frame.Btn_ReadDevParams, &QPushButton::clicked);
    QSignalSpy writes(frame.Btn_WriteDevParams, &QPushButton::clicked);
    target->setFocus();
    const Qt::KeyboardModifiers shift = setup == "shift" ? Qt::ShiftModifier : Qt::NoModifier;
    // Both Return and keypad Enter are sent, so a control that reads once per key gives two
    // clicks.
    QTest::keyClick(target, Qt::Key_Return, shift);
    QTest::keyClick(target, Qt::Key_Enter, shift | Qt::KeypadModifier);
    QFETCH(int, reads);
    QCOMPARE(int(readClicks.count()), 2 * reads);
    // Only the row that focuses the write button may click it, once per key.
    QCOMPARE(int(writes.count()), control == "Btn_WriteDevParams" ? 2 : 0);
}

// Each row is one operator edit: a spin arrow, typed digits, a list choice, or text typed into the
// editable language box.
void TestSettingsFrame::operatorChangesEnableWrite_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("averaging, arrow up") << "averaging";
    QTest::newRow("decimals, typed") << "decimals";
    QTest::newRow("buzzer, arrow down") << "buzzer";
    QTest::newRow("language chosen from the list") << "language chosen";
    QTest::newRow("language typed") << "language typed";
}

// The write button must start disabled, so the enabling comes from the edit alone.
void TestSettingsFrame::operatorChangesEnableWrite() {
    QFETCH(QString, change);
    TFrameVesk_Param& frame = Frame();
    QVERIFY(!frame.Btn_WriteDevParams->isEnabled());
    if (change == "averaging") {
        QTest::keyClick(frame.CSpinEdit_cUsred, Qt::Key_Up);
    } else if (change == "decimals") {
        // Ctrl+A selects the spin's text, so the typed 2 replaces it instead of adding to it.
        QTest::keyClick(frame.CSpinEdit_cDecDig, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(frame.CSpinEdit_cDecDig, Qt::Key_2);
    } else if (change == "buzzer") {
        QTest::keyClick(frame.CSpin_VPI, Qt::Key_Down);
    } else if (change == "language chosen") {
        QTest::keyClick(frame.cb_Lang, Qt::Key_Down);
        // The Down arrow moves the list from its first item to index 1, which the test checks
        // before checking the button.
        QCOMPARE(frame.cb_Lang->currentIndex(), 1);
    } else {
        QTest::keyClick(frame.cb_Lang->lineEdit(), Qt::Key_X);
    }
    QVERIFY(frame.Btn_WriteDevParams->isEnabled());
}

// Selecting the simulator's port, then a number with no device, then the simulator again leaves
// both names in the list and the simulator current.
void TestSettingsFrame::portListItems() {
    SimProcess sim(185);
    QVERIFY(sim.Start());
    QComboBox* ports = Frame().ComboBox_Port;
    station_->SelectPort(sim.PortName());
    // A number with nothing behind it.
    station_->SelectPort(QStringLiteral("COM189"));
    station_->SelectPort(sim.PortName());
    QCOMPARE(ports->currentText(), sim.PortName());

    // The simulator's pseudo-terminal is named beside its number; a free number has nothing.
    QVERIFY(Frame().PortDetails(sim.PortName()).startsWith(QStringLiteral("pts/")));
    QCOMPARE(Frame().PortDetails(QStringLiteral("COM189")), QString());

    // The list's item delegate is asked directly for sizes and painting, with the options taken
    // from the open list's view and font.
    QAbstractItemDelegate* delegate = ports->view()->itemDelegate();
    QStyleOptionViewItem option;
    option.initFrom(ports->view());
    option.font = ports->font();
    const QModelIndex withDevice = ports->model()->index(ports->findText(sim.PortName()), 0);
    const QModelIndex without = ports->model()->index(ports->findText("COM189"), 0);
    const QSize wide = delegate->sizeHint(option, withDevice);
    const QSize narrow = delegate->sizeHint(option, without);
    // A row with details must come out wider than one without, and no row lower than 16 pixels.
    QVERIFY(wide.width() > narrow.width());
    QVERIFY(narrow.height() >= 16);

    // Drawn: the details right of the name column, in a lighter tone than the name.
    const QFontMetrics metrics(ports->font());
    // The name column is taken as wide as "COM264" in the list's font, plus 4 pixels, and details
    // are looked for right of it.
    const int detailsFrom = metrics.horizontalAdvance(QStringLiteral("COM264")) + 4;
    // Paints the item unselected into an image the size of the wide hint. It returns the darkest
    // gray level (0 black, 255 white) in the columns from fromX up to toX, clipped to the image
    // width; 255 means nothing darker than white was drawn there.
    auto darkest = [&](const QModelIndex& index, int fromX, int toX) {
        QImage image(wide, QImage::Format_RGB32);
        QPainter painter(&image);
        option.rect = image.rect();
        option.state &= ~QStyle::State_Selected;
        delegate->paint(&painter, option, index);
        painter.end();
        int value = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = fromX; x < std::min(toX, image.width()); ++x)
                value = std::min(value, qGray(image.pixel(x, y)));
        return value;
    };
    const int name = darkest(withDevice, 0, detailsFrom);
    const int details = darkest(withDevice, detailsFrom, wide.width());
    // The details must leave a mark, and their darkest pixel must be at least 40 levels lighter
    // than the name's.
    QVERIFY2(details < 230, "no details drawn");
    QVERIFY2(details > name + 40, "details not quieter than the name");
    // A port with no device leaves the details band all white.
    QCOMPARE(darkest(without, detailsFrom, wide.width()), 255);
}

// Builds main, creating the application object and running every private slot as a test.
QTEST_MAIN(TestSettingsFrame)
#include "tst_settings_frame.moc"
