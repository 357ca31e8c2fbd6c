// The windows of the workstation as start-up leaves them, offscreen.
#include "Dialogs.h"
#include "SimProcess.h"
#include "Unit1.h"
#include "Unit_about.h"
#include "Unitformatantionwritecalib.h"
#include "Unitprogress.h"

#include <QHeaderView>
#include <QProcess>
#include <QProgressBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Controls are named after the form's components. Frames reuse the names of the main window's
// labels, so a path names enclosing widgets down to the one meant ("FrameCalib1/Label1").
QObject* Find(QObject* root, const QString& path) {
    // Starts at root and descends one path segment at a time. findChild searches recursively, so
    // each segment may sit at any depth below the previous match. "FrameCalib1/Label1" therefore
    // resolves from the main window even though FrameCalib1 lives inside FrameVesk_Param1. An
    // empty path splits into no segments and returns root itself.
    QObject* found = root;
    for (const QString& name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Once a segment is not found, found stays null for every later segment, so a broken path
        // yields null rather than a wrong object.
        found = found ? found->findChild<QObject*>(name) : nullptr;
    }
    return found;
}

// Returns null both when nothing matches and when the match is not a widget, so one QVERIFY2 in
// the caller covers both cases.
QWidget* FindWidget(QObject* root, const QString& path) {
    return qobject_cast<QWidget*>(Find(root, path));
}

// Collects the captions in index order so a whole tab bar, padding blanks included, is checked by
// one QCOMPARE.
QStringList TabTitles(const QTabWidget* tabs) {
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

// Lists the action texts in the order they were added. menu() expects a submenu of the menu bar to
// appear here through its menuAction.
QStringList ActionTexts(const QWidget* widget) {
    QStringList texts;
    for (const QAction* action : widget->actions())
        texts << action->text();
    return texts;
}

// The port number the simulator is started on; portListFromSimulator expects the main window to
// list it as "COM251".
constexpr int kSimPort = 251;

} // namespace

// init() gives each slot a fresh main window and about box, and cleanup() tears them down. Each
// slot with a _data() partner runs once per row of that table.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void mainWindowSettings();
    void menu();
    void captions_data();
    void captions();
    void startState_data();
    void startState();
    void buttonPictures_data();
    void buttonPictures();
    void fonts_data();
    void fonts();
    void spinBounds_data();
    void spinBounds();
    void comboBoxes();
    void protocolList();
    void timers();
    void dpiWarning_data();
    void dpiWarning();
    void portListFromSimulator();
    void formShowRunsOnce();
    void menuItems();
    void showDevicePanels_data();
    void showDevicePanels();
    void confirmationDialog_data();
    void confirmationDialog();
    void progressWindow();

private:
    void CreateMainWindow();

    // Created before the windows so that boxes raised while the main window is built are captured,
    // as dpiWarning relies on. It is destroyed last.
    std::unique_ptr<Dialogs::Recorder> recorder_;
    // Owns the main window; the global Form1 points at it for as long as it lives.
    std::unique_ptr<TForm1> form_;
    // Owns the about box that the global FormAbout points at. menuItems expects menu item N4 to
    // run exactly this dialog.
    std::unique_ptr<TFormAbout> about_;
};

// The DPI and the about box are set up before CreateMainWindow, so both are in place when the main
// window's constructor runs.
void TestStartup::init() {
    recorder_ = std::make_unique<Dialogs::Recorder>();
    // At 96 the constructor raises no box (the "96" row of dpiWarning expects none), so every
    // other slot starts with an empty recorder.
    TForm1::ScreenDpi = [] { return 96.0; };
    about_ = std::make_unique<TFormAbout>();
    FormAbout = about_.get();
    CreateMainWindow();
}

// Each global pointer is cleared before the object it names is destroyed, so no stale Form1 or
// FormAbout survives into the next slot. The recorder outlives both windows.
void TestStartup::cleanup() {
    Form1 = nullptr;
    form_.reset();
    FormAbout = nullptr;
    about_.reset();
    recorder_.reset();
}

// Destroys any earlier window before building the next, clearing Form1 first. dpiWarning and
// portListFromSimulator call this again after init, so the constructor runs under their own DPI or
// with the simulator running.
void TestStartup::CreateMainWindow() {
    Form1 = nullptr;
    form_.reset();
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
}

// Checks the geometry and pages exactly as the constructor leaves them, before any show.
void TestStartup::mainWindowSettings() {
    QCOMPARE(form_->windowTitle(), QStringLiteral(" АРМ Vesk  v.1.6"));
    QCOMPARE(form_->size(), QSize(983, 682));
    QCOMPARE(form_->minimumSize(), QSize(912, 667));
    QCOMPARE(TabTitles(form_->PageControl1),
             QStringList({QStringLiteral(" Настройки "), QStringLiteral(" Измерение ")}));
    QCOMPARE(form_->PageControl1->currentWidget(), form_->TabSheet1);
    const TFrameVesk_Param* frame = form_->FrameVesk_Param1;
    QCOMPARE(TabTitles(frame->PageControl2),
             QStringList({QStringLiteral("  Настройки   "), QStringLiteral("    Подстройка    "),
                          QStringLiteral("    Поверка    ")}));
    QCOMPARE(frame->PageControl2->currentWidget(), frame->TabSheet3);
    // The device settings group sits on the page that starts current, and the calibration frame on
    // TabSheet4.
    QCOMPARE(frame->GroupBoxDeviceTunes->parentWidget(), frame->TabSheet3);
    QCOMPARE(frame->FrameCalib1->parentWidget(), frame->TabSheet4);
    QCOMPARE(form_->FPressureUnit, QString());
    QCOMPARE(form_->Label_Meas->palette().color(QPalette::WindowText), QColor(0x00, 0x80, 0x00));
}

// The menu bar holds three entries: a first item, the blank N3 and the help submenu N2.
void TestStartup::menu() {
    QCOMPARE(ActionTexts(form_->MainMenu1),
             QStringList({QStringLiteral("Выход"), QStringLiteral(" "), QStringLiteral("Помощь")}));
    // N3 is a plain action with no menu, so triggering it opens nothing; menuItems relies on this.
    QCOMPARE(form_->MainMenu1->actions().at(1), form_->N3);
    QVERIFY(!form_->N3->menu());
    QCOMPARE(form_->MainMenu1->actions().at(2), form_->N2->menuAction());
    QCOMPARE(ActionTexts(form_->N2), QStringList({QStringLiteral("О программе")}));
}

// Each row gives a control path, the Qt property to read and the expected string. BitBtnTest2Excel
// is checked twice, so the row name joins path and property to stay unique.
void TestStartup::captions_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("expected");

    auto row = [](const char* path, const char* property, const QString& expected) {
        QTest::newRow(QByteArray(path) + ' ' + property)
            << path << QByteArray(property) << expected;
    };
    row("TabSheet2/Label1", "text", "Измеренное значение :");
    row("Label_Meas", "text", "- - - - -");
    row("BitBtnTest2Excel", "text", "в Excell");
    row("BitBtnTest2Excel", "toolTip", "Перенести архив из таблицы в Microsoft® Excel");
    row("BitBtnClear", "text", "Удалить результаты измерений");
    row("BtnAdd2protokl", "text", "добавить значение в протокол ");
    row("StartMeas", "text", "Старт");
    row("StopMeas", "text", "Стоп");
    row("Button1", "text", "очистить график");
    row("ButtonClearGrTune", "text", "очистить график");
    row("Memo_Title", "plainText", "");
    row("Memo_Words", "plainText", "");

    // Rows from here on are inside the parameter frame and need its name in the path, because
    // labels such as Label1 also exist in the main window.
    row("FrameVesk_Param1/GroupBox3", "title", " Параметры связи ");
    row("FrameVesk_Param1/Label8", "text", "Порт :");
    row("FrameVesk_Param1/BitBtn1", "text", "Проверить связь");
    row("FrameVesk_Param1/GroupBox_AboutDevice", "title", " Сведения о приборе ");
    row("FrameVesk_Param1/GroupBox_AboutDevice/Label1", "text", "Заводской № :");
    row("FrameVesk_Param1/GroupBox_AboutDevice/Label2", "text", "Версия ПО :");
    row("FrameVesk_Param1/GroupBox_AboutDevice/Label3", "text", "Диапазон измерений :");
    row("FrameVesk_Param1/GroupBoxDeviceTunes", "title", "");
    row("FrameVesk_Param1/GroupBoxDeviceTunes/Label4", "text",
        "Кол-во. измерений для усреднения :");
    row("FrameVesk_Param1/GroupBoxDeviceTunes/Label5", "text", "Кол-во. знаков после запятой:");
    row("FrameVesk_Param1/GroupBoxDeviceTunes/Label7", "text", "Язык единиц изнерений :");
    row("FrameVesk_Param1/GroupBoxDeviceTunes/Label6", "text",
        "Уровень сигнала, при котором включаелся зуммер, в % к ДИ :");
    row("FrameVesk_Param1/Btn_ReadDevParams", "text", "Считать");
    row("FrameVesk_Param1/Btn_WriteDevParams", "text", "Записать");

    // FrameCalib1 is found recursively from the main window, so its paths skip the enclosing
    // FrameVesk_Param1.
    row("FrameCalib1/ButtonReadABC", "text", "Начать подстройку");
    row("FrameCalib1/GroupBox_Pmin", "title", " P минимальное  ");
    row("FrameCalib1/Label3", "text", "измеренное :");
    row("FrameCalib1/Label4", "text", "эталон :");
    row("FrameCalib1/Edit_etl_min", "toolTip", "Введите минимальное значение");
    row("FrameCalib1/BitBtnMinOK", "text", "Принять");
    row("FrameCalib1/GroupBox_Pmax", "title", " P максимальное  ");
    row("FrameCalib1/Label1", "text", "измеренное :");
    row("FrameCalib1/Label2", "text", "эталон :");
    row("FrameCalib1/Edit_etl_max", "toolTip", "Введите максимальное значение");
    row("FrameCalib1/BitBtnMaxOK", "text", "Принять");
    row("FrameCalib1/BitBtn_Cancel", "text", "Отмена");
    row("FrameCalib1/BitBtn_WriteNewCalib", "text", "Записать");
    row("FrameCalib1/GroupBox1", "title", "");
    row("FrameCalib1/cbApprox", "text", "усреднение");
    row("FrameCalib1/Edit_meas_min", "text", "");
    row("FrameCalib1/Edit_meas_max", "text", "");
}

// Reading by property name lets one slot cover labels and buttons (text), group boxes (title),
// tooltips and memos (plainText).
void TestStartup::captions() {
    QFETCH(QString, path);
    QFETCH(QByteArray, property);
    QFETCH(QString, expected);
    const QObject* control = Find(form_.get(), path);
    QVERIFY2(control, qPrintable(path));
    // An invalid QVariant means the control has no such property, which is reported apart from a
    // wrong value.
    const QVariant value = control->property(property.constData());
    QVERIFY2(value.isValid(), property.constData());
    QCOMPARE(value.toString(), expected);
}

// Columns: control path, whether it is visible after the window is shown, and whether it is
// enabled.
void TestStartup::startState_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("enabled");

    // "shown" is what the operator sees once the window is on the screen at the settings tab or,
    // for the measurement tab's controls, once that tab is brought to front.
    QTest::newRow("StartMeas") << "StartMeas" << true << true;
    QTest::newRow("StopMeas") << "StopMeas" << false << true;
    QTest::newRow("BtnAdd2protokl") << "BtnAdd2protokl" << true << false;
    QTest::newRow("BitBtnTest2Excel") << "BitBtnTest2Excel" << true << false;
    QTest::newRow("BitBtnClear") << "BitBtnClear" << true << false;
    QTest::newRow("Memo_Title") << "Memo_Title" << false << true;
    QTest::newRow("Memo_Words") << "Memo_Words" << false << true;
    QTest::newRow("FrameGraph1") << "FrameGraph1" << true << true;
    QTest::newRow("ChartTuneMeas") << "ChartTuneMeas" << false << true;
    QTest::newRow("ButtonClearGrTune") << "ButtonClearGrTune" << false << true;
    QTest::newRow("connection group") << "FrameVesk_Param1/GroupBox3" << true << true;
    QTest::newRow("port list") << "FrameVesk_Param1/ComboBox_Port" << true << true;
    QTest::newRow("link check") << "FrameVesk_Param1/BitBtn1" << true << true;
    // The device panels start hidden; showDevicePanels checks that they appear through
    // ShowDevicePanels(true).
    QTest::newRow("device group") << "FrameVesk_Param1/GroupBox_AboutDevice" << false << true;
    QTest::newRow("PageControl2") << "FrameVesk_Param1/PageControl2" << false << true;
    QTest::newRow("read button") << "FrameVesk_Param1/Btn_ReadDevParams" << false << true;
    QTest::newRow("write button") << "FrameVesk_Param1/Btn_WriteDevParams" << false << false;
    QTest::newRow("ButtonReadABC") << "FrameCalib1/ButtonReadABC" << false << true;
    QTest::newRow("Edit_etl_min") << "FrameCalib1/Edit_etl_min" << false << true;
    QTest::newRow("Edit_etl_max") << "FrameCalib1/Edit_etl_max" << false << false;
    QTest::newRow("BitBtnMinOK") << "FrameCalib1/BitBtnMinOK" << false << false;
    QTest::newRow("BitBtnMaxOK") << "FrameCalib1/BitBtnMaxOK" << false << false;
    QTest::newRow("BitBtn_Cancel") << "FrameCalib1/BitBtn_Cancel" << false << false;
    QTest::newRow("BitBtn_WriteNewCalib") << "FrameCalib1/BitBtn_WriteNewCalib" << false << false;
    QTest::newRow("averaging count") << "FrameCalib1/CSpinEdit_Appprox" << false << true;
}

// The control is looked up before the window is shown, then checked after show.
void TestStartup::startState() {
    QFETCH(QString, path);
    QFETCH(bool, shown);
    QFETCH(bool, enabled);
    QWidget* control = FindWidget(form_.get(), path);
    QVERIFY2(control, qPrintable(path));
    // isVisible is false for every child of a window not yet shown, so without show() every row
    // would read as hidden.
    form_->show();
    // Controls on TabSheet2 read as hidden while the settings tab is current, so that tab is
    // brought to front for them only.
    if (form_->TabSheet2->isAncestorOf(control))
        form_->PageControl1->setCurrentWidget(form_->TabSheet2);
    QCOMPARE(control->isVisible(), shown);
    QCOMPARE(control->isEnabled(), enabled);
}

// One row for each of the four buttons that carry a picture.
void TestStartup::buttonPictures_data() {
    QTest::addColumn<QString>("name");
    for (const char* name : {"StartMeas", "StopMeas", "BitBtnClear", "BitBtnTest2Excel"})
        QTest::newRow(name) << name;
}

// The cast fails for anything that is not a button, and QVERIFY then stops the row.
void TestStartup::buttonPictures() {
    QFETCH(QString, name);
    auto* button = qobject_cast<QAbstractButton*>(FindWidget(form_.get(), name));
    QVERIFY(button);
    // A picture that cannot be drawn (a missing image plugin, say) leaves the button bare.
    QVERIFY(!button->icon().pixmap(16).isNull());
}

// An empty path checks the main window's own font, because Find returns the root.
// QFont::pixelSize() returns -1 for a font sized in points, so these rows also check that sizes
// were set in pixels.
void TestStartup::fonts_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");

    // Each 11-pixel row checks that a control keeps the window's size.
    QTest::newRow("window") << "" << 11 << false;
    QTest::newRow("lvReport") << "lvReport" << 11 << false;
    QTest::newRow("Label1") << "TabSheet2/Label1" << 16 << true;
    QTest::newRow("Label_Meas") << "Label_Meas" << 19 << true;
    QTest::newRow("StartMeas") << "StartMeas" << 19 << true;
    QTest::newRow("StopMeas") << "StopMeas" << 19 << true;
    QTest::newRow("BitBtnTest2Excel") << "BitBtnTest2Excel" << 11 << true;
    QTest::newRow("BitBtnClear") << "BitBtnClear" << 11 << true;
    QTest::newRow("Button1") << "Button1" << 15 << false;
    QTest::newRow("ButtonClearGrTune") << "ButtonClearGrTune" << 15 << false;
    QTest::newRow("parameters frame") << "FrameVesk_Param1" << 15 << false;
    QTest::newRow("port list") << "FrameVesk_Param1/ComboBox_Port" << 15 << false;
    QTest::newRow("calibration frame") << "FrameCalib1/Edit_etl_min" << 15 << false;
}

// Size and weight come from the requested font.
void TestStartup::fonts() {
    QFETCH(QString, path);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    const QWidget* control = FindWidget(form_.get(), path);
    QVERIFY2(control, qPrintable(path));
    // QFontInfo reports the family the font database actually matched, whereas font().family()
    // only echoes the request.
    QCOMPARE(control->font().pixelSize(), pixelSize);
    QCOMPARE(control->font().bold(), bold);
    // "MS Sans Serif" is not on Linux; its stand-in must really be installed.
    QCOMPARE(QFontInfo(control->font()).family(), QStringLiteral("Liberation Sans"));
}

// Columns: the spin box path, its minimum, its maximum and the value it starts with.
void TestStartup::spinBounds_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");

    QTest::newRow("averaging") << "FrameVesk_Param1/CSpinEdit_cUsred" << 1 << 125 << 1;
    // The decimals spin box starts at its maximum of 4.
    QTest::newRow("decimals") << "FrameVesk_Param1/CSpinEdit_cDecDig" << 0 << 4 << 4;
    QTest::newRow("buzzer") << "FrameVesk_Param1/CSpin_VPI" << 0 << 150 << 4;
    QTest::newRow("calibration averaging") << "FrameCalib1/CSpinEdit_Appprox" << 2 << 99 << 10;
}

void TestStartup::spinBounds() {
    QFETCH(QString, path);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    const auto* spin = qobject_cast<QSpinBox*>(Find(form_.get(), path));
    QVERIFY2(spin, qPrintable(path));
    QCOMPARE(spin->minimum(), minimum);
    QCOMPARE(spin->maximum(), maximum);
    QCOMPARE(spin->value(), value);
}

// The language box is editable and its third item is an empty string rather than absent, so
// count() is 3 and the current text is the first item. The port box takes no typing and shows up
// to 18 rows in its popup.
void TestStartup::comboBoxes() {
    const TFrameVesk_Param* frame = form_->FrameVesk_Param1;
    QVERIFY(frame->cb_Lang->isEditable());
    QCOMPARE(frame->cb_Lang->count(), 3);
    QCOMPARE(frame->cb_Lang->itemText(0), QStringLiteral("Английский"));
    QCOMPARE(frame->cb_Lang->itemText(1), QStringLiteral("Русский"));
    QCOMPARE(frame->cb_Lang->itemText(2), QString());
    QCOMPARE(frame->cb_Lang->currentText(), QStringLiteral("Английский"));
    QVERIFY(!frame->ComboBox_Port->isEditable());
    QCOMPARE(frame->ComboBox_Port->maxVisibleItems(), 18);
}

// The protocol list starts empty and read-only, with whole-row selection and no root decoration.
// Its first column is 60 pixels wide and the last section stretches to the remaining width.
void TestStartup::protocolList() {
    const QTreeWidget* list = form_->lvReport;
    QCOMPARE(list->columnCount(), 2);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral(" Время "));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Измеренное значение"));
    QCOMPARE(list->columnWidth(0), 60);
    QVERIFY(list->header()->stretchLastSection());
    QCOMPARE(list->topLevelItemCount(), 0);
    QVERIFY(!list->rootIsDecorated());
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
}

// Both one-second polling timers must be stopped after start-up.
void TestStartup::timers() {
    QCOMPARE(form_->TimerOpros->interval(), 1000);
    QVERIFY(!form_->TimerOpros->isActive());
    const TFrameCalib* calib = form_->FrameVesk_Param1->FrameCalib1;
    QCOMPARE(calib->Timer_ReadMeas->interval(), 1000);
    QVERIFY(!calib->Timer_ReadMeas->isActive());
    // Every cell of the calibration table starts at zero. coefficientRow also relies on row 3
    // being zero when a reply is refused.
    for (const auto& row : calib->CalibCoef)
        for (float coefficient : row)
            QCOMPARE(coefficient, 0.0f);
}

// Only exactly 96 passes without a box; values above (120, 144) and below (72) each raise exactly
// one.
void TestStartup::dpiWarning_data() {
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("warnings");

    QTest::newRow("96") << 96.0 << 0;
    QTest::newRow("120") << 120.0 << 1;
    QTest::newRow("144") << 144.0 << 1;
    QTest::newRow("72") << 72.0 << 1;
}

// The DPI check runs in the main window's constructor, so a new window is built after the DPI is
// replaced.
void TestStartup::dpiWarning() {
    QFETCH(double, dpi);
    QFETCH(int, warnings);
    // dpi is captured by value, so the lambda stays valid after the slot returns; the next init()
    // sets it back to 96.
    TForm1::ScreenDpi = [dpi] { return dpi; };
    // Cleared so that only boxes from this construction are counted.
    recorder_->clear();
    CreateMainWindow();
    QCOMPARE(recorder_->records.size(), warnings);
    if (warnings) {
        const Dialogs::Record& box = recorder_->records.first();
        QCOMPARE(box.kind, Dialogs::Kind::Warning);
        QCOMPARE(box.caption, QStringLiteral("Внимание"));
        QCOMPARE(box.text, QStringLiteral("Параметры экрана отличаются от стандартных. Возможно "
                                          "неправильное отображение элементов программы!"));
    }
    // The box comes before the window, not again when it is shown.
    form_->show();
    QCOMPARE(recorder_->records.size(), warnings);
}

// When VESK_SIM_PATH is not defined, QSKIP returns from the slot before the simulator is touched.
void TestStartup::portListFromSimulator() {
#ifndef VESK_SIM_PATH
    QSKIP("vesk-sim is not built");
#endif
    SimProcess sim(kSimPort);
    QVERIFY(sim.Start());
    CreateMainWindow();
    QComboBox* ports = form_->FrameVesk_Param1->ComboBox_Port;
    // The port list is still empty after construction and is filled when the window is first
    // shown.
    QCOMPARE(ports->count(), 0);
    form_->show();
    // The simulated port must be listed but not selected, and no box may appear.
    QVERIFY(ports->findText(QStringLiteral("COM%1").arg(kSimPort)) >= 0);
    QCOMPARE(ports->currentIndex(), -1);
    QCOMPARE(ports->currentText(), QString());
    QVERIFY(recorder_->records.isEmpty());
}

// COM999 is added after the first show. If a later show event ran the port fill again the count
// would change, so equal counts show the fill ran once.
void TestStartup::formShowRunsOnce() {
    form_->show();
    QComboBox* ports = form_->FrameVesk_Param1->ComboBox_Port;
    ports->addItem(QStringLiteral("COM999"));
    const int count = ports->count();
    // Minimizing, hiding and showing normal again each produce show or hide events on the same
    // window.
    form_->showMinimized();
    form_->hide();
    form_->showNormal();
    QCOMPARE(ports->count(), count);
}

// Exercises the three menu actions in order: the blank item, the about box, then the item that
// closes the window.
void TestStartup::menuItems() {
    form_->show();
    // Triggering the blank item must raise no box and leave the window open.
    form_->N3->trigger();
    QVERIFY(recorder_->records.isEmpty());
    QVERIFY(form_->isVisible());

    QDialog* shown = nullptr;
    // Stands in for the operator. It receives the dialog that would run modally, remembers it and
    // answers Accepted.
    recorder_->modalAnswer = [&shown](QDialog& dialog) {
        shown = &dialog;
        return int(QDialog::Accepted);
    };
    form_->N4->trigger();
    // The dialog that was run must be the global about box itself, recorded once as a modal window
    // under its own title.
    QCOMPARE(shown, static_cast<QDialog*>(FormAbout.get()));
    QCOMPARE(recorder_->count(Dialogs::Kind::ModalWindow), 1);
    QCOMPARE(recorder_->records.first().caption, QStringLiteral("  О программе"));
    QVERIFY(form_->isVisible());

    // Triggered last, because it hides the main window.
    form_->N1->trigger();
    QVERIFY(!form_->isVisible());
}

void TestStartup::showDevicePanels_data() {
    QTest::addColumn<bool>("flag");
    QTest::newRow("show") << true;
    QTest::newRow("hide again") << false;
}

// Checks the five device panels together, plus the connection group that stays visible in both
// rows.
void TestStartup::showDevicePanels() {
    QFETCH(bool, flag);
    form_->show();
    const TFrameVesk_Param* frame = form_->FrameVesk_Param1;
    // The "hide again" row first shows the panels, so hiding is tested from the shown state rather
    // than from start-up, where they are already hidden.
    if (!flag)
        form_->ShowDevicePanels(true);
    // ShowDevicePanels returns 0 for both flag values.
    QCOMPARE(form_->ShowDevicePanels(flag), 0);
    QCOMPARE(frame->GroupBox_AboutDevice->isVisible(), flag);
    QCOMPARE(frame->PageControl2->isVisible(), flag);
    QCOMPARE(frame->Btn_ReadDevParams->isVisible(), flag);
    QCOMPARE(frame->Btn_WriteDevParams->isVisible(), flag);
    QCOMPARE(frame->GroupBoxDeviceTunes->isVisible(), flag);
    // Only the panels change: the write button still waits for a changed setting.
    QVERIFY(!frame->Btn_WriteDevParams->isEnabled());
    // The connection group stays visible whichever way the panels go.
    QVERIFY(frame->GroupBox3->isVisible());
}

// answer is the object name of the button to click, empty to press Enter on the focused widget, or
// "Escape" for the Esc key. Only BitBtn1 accepts.
void TestStartup::confirmationDialog_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("result");

    QTest::newRow("ДА") << "BitBtn1" << int(QDialog::Accepted);
    QTest::newRow("НЕТ") << "BitBtn2" << int(QDialog::Rejected);
    // The focus starts on " НЕТ": Enter alone does not write the table.
    QTest::newRow("Enter") << "" << int(QDialog::Rejected);
    QTest::newRow("Escape") << "Escape" << int(QDialog::Rejected);
}

// The dialog is built on the stack and checked first for its captions, then for how each answer
// closes it.
void TestStartup::confirmationDialog() {
    QFETCH(QString, answer);
    QFETCH(int, result);
    TFormAtantionWriteCalib dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("  Внимание !"));
    QCOMPARE(dialog.BitBtn1->text(), QStringLiteral("  ДА "));
    QCOMPARE(dialog.BitBtn2->text(), QStringLiteral(" НЕТ"));
    QCOMPARE(dialog.GroupBox1->title(),
             QStringLiteral("   Рассчитанных на основе следующих данных :   "));
    for (const QLabel* value :
         {dialog.Label_MeasMin, dialog.Label_MeasMax, dialog.Label_EtlMin, dialog.Label_EtlMax})
        QCOMPARE(value->text(), QStringLiteral("- - -"));

    // With -1 set first, a result that no answer ever set cannot pass as Rejected, which is 0.
    dialog.setResult(-1);
    // open() shows the dialog without blocking, unlike exec(), so the test can send the key or
    // click afterwards.
    dialog.open();
    // Waits until the dialog is the active window so that key events reach it.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QCOMPARE(dialog.focusWidget(), dialog.BitBtn2);
    if (answer.isEmpty())
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    else if (answer == QLatin1String("Escape"))
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        QTest::mouseClick(FindWidget(&dialog, answer), Qt::LeftButton);
    // Every answer must also close the dialog.
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), result);
}

// The progress window is constructed but never shown. It is a top-level window with only a close
// button.
void TestStartup::progressWindow() {
    TFormProgress progress;
    QCOMPARE(progress.windowTitle(), QStringLiteral("Чтение настроек"));
    QVERIFY(progress.isWindow());
    const Qt::WindowFlags flags = progress.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(progress.Gauge->minimum(), 1);
    QCOMPARE(progress.Gauge->maximum(), 10);
    QCOMPARE(progress.Gauge->value(), 1);
    // With range 1..10 and value 1, the percentage is (1 − 1) / (10 − 1) = 0, hence "0%".
    QCOMPARE(progress.Gauge->text(), QStringLiteral("0%"));
    // Its 100 ms timer is already running after construction, even though the window is not
    // visible.
    QVERIFY(progress.Timer1->isActive());
    QCOMPARE(progress.Timer1->interval(), 100);
    QVERIFY(!progress.isVisible());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
