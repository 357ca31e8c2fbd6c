#include "ReplyDispatcher.h"

#include "Dialogs.h"
#include "DispatcherSteps.h"
#include "Frame_RS232.h"
#include "SharedState.h"
#include "Unit1.h"
#include "Unitcalib.h"
#include "Unitprogress.h"

#include <QTimer>

namespace {

struct StepRange {
    int first;
    int last;
    StepRow row;
};

const StepRange kStepTable[] = {
    {0, 11, SettingsReadRow},     {101, 103, SettingsWriteRow}, {200, 200, LinkCheckRow},
    {300, 312, CalibReadRow},     {400, 413, CalibWriteRow},    {444, 444, CalibEndRow},
    {1000, 1000, MeasurementRow},
};

// A failed calibration stops its sampling and accepts no point from then on; "Отмена" still
// restores the buzzer threshold once the device answers again.
void StopCalibSampling(const QString& why) {
    Form1->FrameVesk_Param1->FrameCalib1->ChainInterrupted(why);
}

int TimeoutHandling() {
    StopCalibSampling(QStringLiteral("no reply"));
    // Closed before the box: a reply that comes while it is open must find nobody listening.
    Form1->RS->CloseLink();
    Form1->Label_Meas->setText(QStringLiteral("- - - - -"));
    Dialogs::ErrorBox(QStringLiteral("Прибор не отвечает!"));
    Form1->ShowDevicePanels(false);
    FormProgress->hide();
    Form1->StopMeasClick();
    Form1->TimerOpros->stop();
    return -1;
}

int StatusHandling(int status) {
    const QString text = QString::fromUtf8(StatusText(status));
    StopCalibSampling(QStringLiteral("status %1, %2").arg(status).arg(text));
    Form1->RS->CloseLink();
    Dialogs::PlainMessage(text);
    Form1->ShowDevicePanels(false);
    FormProgress->hide();
    Form1->TimerOpros->stop();
    return -1;
}

} // namespace

int NoReplyHandling() {
    return TimeoutHandling();
}

void ShowProgress() {
    FormProgress->show();
    FormProgress->raise();
}

int OnDeviceReply(int result, int address, int status, const char* payload) {
    Form1->setEnabled(true);
    if (result != 0)
        return TimeoutHandling();
    if (status != 0)
        return StatusHandling(status);
    for (const StepRange& range : kStepTable)
        if (RequestStep >= range.first && RequestStep <= range.last)
            return range.row(address, payload);
    return 0;
}
