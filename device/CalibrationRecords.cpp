/*
 * Builds a calibration record from the parameters frame, the calibration frame and the shared unit
 * and range state, and saves it before the table is written. It later marks the record as written
 * or abandoned. The write chain numbers its steps 400..413, which WriteStepName shifts to the
 * 0..13 of the calibration write table. The path from RecordCalibration is the handle passed to
 * the marking functions, which clear it, so a record is marked at most once.
 */
#include "CalibrationRecords.h"

#include "CalibWrite.h"
#include "CalibrationRecord.h"
#include "Dialogs.h"
#include "SharedState.h"
#include "Unit1.h"
#include "Unitcalib.h"

namespace {

void SetOutcome(QString& path, RecordOutcome outcome, const QString& where) {
    // An empty path means there is no record, or it has already been marked.
    if (path.isEmpty())
        return;
    RecordError error;
    if (!SetRecordOutcome(path, outcome, where, &error))
        Dialogs::ShowError(
            QStringLiteral("Запись о подстройке не обновлена: %1").arg(error.text()));
    // The path is cleared even when the update fails, so a failure is reported once and never
    // retried.
    path.clear();
}

} // namespace

QString RecordCalibration(const TFrameCalib& calib, const CalibTable& asFound) {
    const TFrameVesk_Param& param = *Form1->FrameVesk_Param1;
    CalibrationRecord record;
    record.programTitle = Dialogs::ApplicationTitle();
    record.programVersion = QStringLiteral(VESK_VERSION);
    record.serial = param.eb_ZavNo->text();
    record.firmwareVersion = param.eb_Ver->text();
    record.rangeLowKpa = RangeLowRaw;
    record.rangeHighKpa = RangeHighRaw;
    record.unitName = Form1->FPressureUnit;
    record.unitCode = CurrentUnitCode;
    record.E1 = calib.Edit_etl_min->text();
    record.E2 = calib.Edit_etl_max->text();
    record.M1 = calib.Edit_meas_min->text();
    record.M2 = calib.Edit_meas_max->text();
    record.averaging = calib.cbApprox->isChecked();
    record.averagingCount = calib.CSpinEdit_Appprox->value();
    record.K = CurrentUnitFactor;
    record.S = calib.Gain;
    record.O = calib.Offset;
    record.asFound = CoefTableFrom(asFound);
    record.asLeft = CoefTableFrom(calib.CalibCoef);

    RecordError error;
    const QString path = CreateCalibrationRecord(record, &error);
    if (path.isEmpty())
        Dialogs::ErrorBox(QStringLiteral("Запись о подстройке не сохранена, новые коэффициенты в "
                                         "прибор не записаны.\n%1")
                              .arg(error.text()));
    return path;
}

QString WriteStepName(int step) {
    // Step 400 becomes step 0, the preparation; step 412 becomes step 12, the commit.
    return CalibWriteStepName(step - 400);
}

void RecordWritten(QString& path) {
    SetOutcome(path, RecordOutcome::Written, QString());
}

void RecordAbandoned(QString& path, const QString& where) {
    SetOutcome(path, RecordOutcome::Abandoned, where);
}
