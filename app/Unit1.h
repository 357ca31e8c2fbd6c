// The main window: the settings tab with the device parameters frame, the measurement tab with
// the chart and the protocol list, the main menu and the invisible device link.
#pragma once

#include "RunJournal.h"
#include "ui_Unit1.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>

class QCloseEvent;
class QShowEvent;
class QTimer;
class TFrame__RS232;

class TForm1 : public QMainWindow, public Ui::TForm1 {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void FormShow();
    void N1Click();
    void N4Click();
    int ShowDevicePanels(bool flag);

    // Measurement run.
    void StartMeasClick();
    void StopMeasClick();
    void TimerOprosTimer();
    void Button1Click();
    void ButtonClearGrTuneClick();

    // Protocol list.
    void BtnAdd2protoklClick();
    void BitBtnClearClick();
    void BitBtnTest2ExcelClick();

    // Name of the pressure unit last reported by the device, appended to every shown value.
    QString FPressureUnit;
    // Every reading of the measurement run, kept on disk as it arrives.
    RunJournal Journal;
    // Keeps a reading shown during a run in the journal.
    void JournalReading(const char* payload);
    TFrame__RS232* RS = nullptr;
    QTimer* TimerOpros = nullptr;

    // Logical resolution of the screen in pixels per inch; tests put their own in its place.
    static std::function<double()> ScreenDpi;

protected:
    void showEvent(QShowEvent* event) override;
    // "Выход" and the window's own close alike: a verification ends only if the operator agrees.
    void closeEvent(QCloseEvent* event) override;

private:
    bool shownOnce_ = false;
    // The ports found while the window was built, until it is first shown.
    QStringList portsAtStart_;
};

extern TForm1* Form1;
