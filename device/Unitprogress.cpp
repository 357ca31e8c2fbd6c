#include "Unitprogress.h"

#include "FormLook.h"
#include "SharedState.h"

#include <QShowEvent>
#include <QTimer>

#include <algorithm>

LazyWindow<TFormProgress> FormProgress;

TFormProgress::TFormProgress(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Shown from inside the reply handler while the operator works in the main window: it must
    // not take the focus from there. Closing it only hides it; the sequence goes on.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);

    CenterOnScreen(this);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TFormProgress::Timer1Timer);
    Timer1->start();
}

TFormProgress::~TFormProgress() = default;

void TFormProgress::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show is the window system restoring a window that was never hidden.
    if (!event->spontaneous())
        FormShow();
}

void TFormProgress::FormShow() {
    const int step = RequestStep;
    if (step >= 1 && step <= 99) {
        setWindowTitle(QStringLiteral(" Чтение настроек..."));
        SetGaugeMin(1);
        SetGaugeMax(11);
        return;
    }
    struct Range {
        int firstStep;
        int lastStep;
        const char* caption;
        int min;
        int max;
    };
    static const Range ranges[] = {
        {100, 109, " Запись настроек...", 100, 103},
        {300, 311, " Чтение калибровочных коэффициентов...", 301, 312},
        {400, 499, " Запись калибровочных коэффициентов...", 400, 412},
    };
    for (const Range& range : ranges) {
        if (step < range.firstStep || step > range.lastStep)
            continue;
        setWindowTitle(QString::fromUtf8(range.caption));
        // Lowered first so that the new maximum is never refused.
        SetGaugeMin(0);
        SetGaugeMax(range.max);
        SetGaugeMin(range.min);
        return;
    }
}

void TFormProgress::Timer1Timer() {
    if (RequestStep != 0 && isVisible())
        SetGaugeProgress(RequestStep);
}

void TFormProgress::SetGaugeMin(int value) {
    if (value > Gauge->maximum())
        return;
    const int progress = Gauge->value();
    Gauge->setMinimum(value);
    SetGaugeProgress(progress);
}

void TFormProgress::SetGaugeMax(int value) {
    if (value < Gauge->minimum())
        return;
    const int progress = Gauge->value();
    Gauge->setMaximum(value);
    SetGaugeProgress(progress);
}

void TFormProgress::SetGaugeProgress(int value) {
    Gauge->setValue(std::clamp(value, Gauge->minimum(), Gauge->maximum()));
}
