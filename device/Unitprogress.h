// The small window that shows how far a settings or calibration sequence has got.
#pragma once

#include "LazyWindow.h"
#include "ui_Unitprogress.h"

#include <QWidget>

class QShowEvent;
class QTimer;

class TFormProgress : public QWidget, public Ui::TFormProgress {
    Q_OBJECT
public:
    explicit TFormProgress(QWidget* parent = nullptr);
    ~TFormProgress() override;

    // Caption and gauge range for the sequence at RequestStep; runs each time the window goes
    // from hidden to visible.
    void FormShow();
    // Moves the gauge to RequestStep while a sequence runs and the window is shown.
    void Timer1Timer();

    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The gauge refuses a minimum above its maximum and the reverse, and keeps its progress
    // inside its range; QProgressBar would move the other end or reset the progress instead.
    void SetGaugeMin(int value);
    void SetGaugeMax(int value);
    void SetGaugeProgress(int value);
};

extern LazyWindow<TFormProgress> FormProgress;
