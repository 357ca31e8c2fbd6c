// The dispatcher's rows of the calibration chains: the coefficient read and the sampling, the
// write of the corrected table, and the end of a calibration.
#include "DispatcherSteps.h"

#include "CalibWrite.h"
#include "CalibrationRecords.h"
#include "DecimatedGraph.h"
#include "Dialogs.h"
#include "Frame_RS232.h"
#include "LittleEndian.h"
#include "NumberFormat.h"
#include "SharedState.h"
#include "Unit1.h"
#include "Unitcalib.h"
#include "Unitprogress.h"

#include <QTimer>
#include <qcustomplot.h>

#include <cstdint>
#include <cstring>

namespace {

bool DecodeRow(const char* payload, float (&row)[6]) {
    // Exactly the row: anything else is not an answer to this request.
    std::uint8_t bytes[kCalibRowBytes];
    if (std::strlen(payload) != 2 * kCalibRowBytes ||
        !DecodeHexBytes(bytes, payload, kCalibRowBytes))
        return false;
    for (int j = 0; j < 6; ++j)
        row[j] = FloatFromLittleEndian(bytes + 4 * j);
    return true;
}

TFrameCalib& Calib() {
    return *Form1->FrameVesk_Param1->FrameCalib1;
}

// After row 9: the operator takes the low point while the device is sampled.
int StartSampling() {
    TFrameCalib& calib = Calib();
    FormProgress->hide();
    calib.Edit_etl_min->setEnabled(true);
    SetFieldColour(calib.Edit_etl_min, FieldColour::White);
    Form1->ChartTuneMeas->show();
    Form1->ButtonClearGrTune->show();
    Form1->ButtonClearGrTuneClick();
    // The operator may have brought the measurement tab to front meanwhile.
    if (calib.Edit_etl_min->isVisible())
        calib.Edit_etl_min->setFocus();
    Dialogs::ConfirmYes(QStringLiteral("Установите в системе минимальное давление"));
    calib.ReadingOutstanding = true;
    const bool sent = Form1->RS->ReadParam(kDeviceAddress, PAR_VALUE) == 0;
    calib.ReadingOutstanding = sent;
    CalibTargetEdit = calib.Edit_meas_min;
    // A failed send has been reported by the link; sampling would only report it every second.
    if (sent)
        calib.Timer_ReadMeas->start();
    RequestStep = 312;
    return 0;
}

// One reading: a reserved byte (two characters) and the value as a little-endian single.
int CalibrationReading(const char* payload) {
    TFrameCalib& calib = Calib();
    calib.ReadingOutstanding = false;
    std::uint8_t bytes[4];
    // A reply without a whole value is passed over; the next tick asks again.
    if (std::strlen(payload) < 2 || !DecodeHexBytes(bytes, payload + 2, sizeof bytes))
        return 0;
    MeasuredValue = FloatFromLittleEndian(bytes);
    MeasStatAdd(&calib.Stat, MeasuredValue);
    CalibValue = calib.cbApprox->isChecked() ? calib.Stat.mean : MeasuredValue;
    Form1->Label_Meas->setText(FormatFloat(QStringLiteral("#,##0.0000"), CalibValue) +
                               QLatin1Char(' ') + Form1->FPressureUnit);
    if (CalibTargetEdit)
        CalibTargetEdit->setText(Form1->Label_Meas->text());
    // The bottom axis labels a point's key n as minutes and hundredths of a minute.
    if (!Form1->ChartTuneMeas->isHidden()) {
        auto* series = static_cast<DecimatedGraph*>(Form1->ChartTuneMeas->graph(0));
        series->Append(series->PointCount(), CalibValue);
        Form1->ChartTuneMeas->rescaleAxes();
        Form1->ChartTuneMeas->replot(QCustomPlot::rpQueuedReplot);
    }
    return 0;
}

int CalibrationEnd() {
    TFrameCalib& calib = Calib();
    TFrameVesk_Param& param = *Form1->FrameVesk_Param1;
    RequestStep = 0;
    Form1->ChartTuneMeas->hide();
    Form1->ButtonClearGrTune->hide();
    Form1->ButtonClearGrTuneClick();
    calib.Timer_ReadMeas->stop();
    for (QWidget* control :
         {static_cast<QWidget*>(param.CSpinEdit_cUsred),
          static_cast<QWidget*>(param.CSpinEdit_cDecDig), static_cast<QWidget*>(param.cb_Lang),
          static_cast<QWidget*>(param.CSpin_VPI), static_cast<QWidget*>(param.Btn_ReadDevParams),
          static_cast<QWidget*>(calib.ButtonReadABC)})
        control->setEnabled(true);
    for (QWidget* control :
         {static_cast<QWidget*>(calib.BitBtn_WriteNewCalib),
          static_cast<QWidget*>(calib.BitBtn_Cancel), static_cast<QWidget*>(calib.Edit_etl_min),
          static_cast<QWidget*>(calib.Edit_etl_max)})
        control->setEnabled(false);
    // Emptying the reference fields enables their "Принять" buttons: disable them after.
    calib.Edit_meas_min->clear();
    calib.Edit_etl_min->clear();
    calib.Edit_meas_max->clear();
    calib.Edit_etl_max->clear();
    calib.BitBtnMinOK->setEnabled(false);
    calib.BitBtnMaxOK->setEnabled(false);
    calib.PointsLost = false;
    // A re-read during a failed calibration showed the temporary 0; the device holds this now.
    if (param.CSpin_VPI->value() != calib.BuzzerToRestore)
        param.CSpin_VPI->setValue(calib.BuzzerToRestore);
    return -1;
}

// A reply that came after its request was sent again may be followed by the late one, which
// would land in the next row; such a read is treated as a device that did not answer.
bool RequestWasRepeated() {
    return Form1->RS->repeatsLeft() < Form1->RS->repeatCount();
}

} // namespace

int CalibReadRow(int address, const char* payload) {
    TFrameCalib& calib = Calib();
    const int step = RequestStep;
    if (step == 312)
        return CalibrationReading(payload);
    if (RequestWasRepeated())
        return NoReplyHandling();
    if (step == 300) {
        ShowProgress();
        Form1->RS->WriteParamValue(kDeviceAddress, PAR_BUZZER, 0, 1);
        RequestStep = 301;
        return 0;
    }
    if (step == 301) {
        Form1->RS->ReadParam(address, PAR_CALIB_ROW0);
        RequestStep = 302;
        return 0;
    }
    const int row = step - 302;
    if (!DecodeRow(payload, calib.CalibCoef[row]))
        return NoReplyHandling();
    if (step == 311)
        return StartSampling();
    Form1->RS->ReadParam(address, PAR_CALIB_ROW0 + row + 1);
    RequestStep = step + 1;
    return 0;
}

int CalibWriteRow(int address, const char*) {
    TFrameCalib& calib = Calib();
    const int step = RequestStep;
    if (step > 412) {
        FormProgress->hide();
        RecordWritten(calib.RecordPath);
        Dialogs::ConfirmYes(QStringLiteral("Подстройка успешно завершена."));
        return CalibrationEnd();
    }
    // Step 400 waits for the preparation, step n sends the write's step n - 399.
    const int sent = SendCalibWriteStep(*Form1->RS, step - 399, address, kDeviceAddress,
                                        calib.CalibCoef, calib.BuzzerToRestore);
    if (step == 400)
        ShowProgress();
    RequestStep = step + 1;
    // The link has said why; the chain ends here, and its record says where.
    if (sent != 0)
        RecordAbandoned(calib.RecordPath,
                        WriteStepName(RequestStep) + QStringLiteral(": port unavailable"));
    return 0;
}

int CalibEndRow(int, const char*) {
    return CalibrationEnd();
}
