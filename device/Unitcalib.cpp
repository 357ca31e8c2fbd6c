/*
 * Drives the two-point calibration from the frame. ButtonReadABCClick sends the access code and
 * sets step 300. The low point is accepted by BitBtnMinOKClick and the high point by
 * BitBtnMaxOKClick. BitBtn_WriteNewCalibClick then computes the new table, records it and starts
 * the write chain at step 400. RequestStep tells which chain holds the line: 300..312 is sampling,
 * 400..413 the write, and 444 the buzzer restore after a cancel. Stat averages readings in a ring
 * that restarts at each point, and ChainInterrupted ends sampling or abandons the record when
 * another chain takes the line.
 */
#include "Unitcalib.h"

#include "CalibWrite.h"
#include "CalibrationRecords.h"
#include "Dialogs.h"
#include "Frame_RS232.h"
#include "Framevesk__param.h"
#include "NumberFormat.h"
#include "SharedState.h"
#include "Unit1.h"
#include "Unitformatantionwritecalib.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Bounds of the averaging spin edit: a count outside them must never reach the ring.
constexpr int kMinAveraging = 2;
// 99 keeps the window below the ring's 100 slots.
constexpr int kMaxAveraging = 99;

} // namespace

TFrameCalib::TFrameCalib(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    for (QLineEdit* edit : {Edit_meas_min, Edit_etl_min, Edit_meas_max, Edit_etl_max})
        SetFieldColour(edit, FieldColour::Menu);

    Timer_ReadMeas = new QTimer(this);
    // The timer ticks once a second, but a tick sends a read only at step 312 with no reading
    // outstanding.
    Timer_ReadMeas->setInterval(1000);

    // Only the two reference fields have their typed characters screened.
    Edit_etl_min->installEventFilter(this);
    Edit_etl_max->installEventFilter(this);

    connect(ButtonReadABC, &QPushButton::clicked, this, &TFrameCalib::ButtonReadABCClick);
    connect(Edit_etl_min, &QLineEdit::textChanged, this, &TFrameCalib::Edit_etl_minChange);
    connect(Edit_etl_max, &QLineEdit::textChanged, this, &TFrameCalib::Edit_etl_maxChange);
    connect(BitBtnMinOK, &QPushButton::clicked, this, &TFrameCalib::BitBtnMinOKClick);
    connect(BitBtnMaxOK, &QPushButton::clicked, this, &TFrameCalib::BitBtnMaxOKClick);
    connect(BitBtn_WriteNewCalib, &QPushButton::clicked, this,
            &TFrameCalib::BitBtn_WriteNewCalibClick);
    connect(BitBtn_Cancel, &QPushButton::clicked, this, &TFrameCalib::BitBtn_CancelClick);
    connect(CSpinEdit_Appprox, &QSpinBox::valueChanged, this,
            &TFrameCalib::CSpinEdit_AppproxChange);
    connect(Timer_ReadMeas, &QTimer::timeout, this, &TFrameCalib::Timer_ReadMeasTimer);

    // Sets Stat.window from the spin edit's starting value before any point begins.
    CSpinEdit_AppproxChange();
}

TFrameCalib::~TFrameCalib() = default;

void TFrameCalib::RestartAverage() {
    MeasStatReset(&Stat);
    // MeasStatReset zeroes window, so the window is set again afterwards. The clamp turns a spin
    // value of 1 into 2 and 150 into 99.
    Stat.window = std::clamp(CSpinEdit_Appprox->value(), kMinAveraging, kMaxAveraging);
}

void TFrameCalib::ButtonReadABCClick() {
    // If the operator keeps a running verification, nothing changes.
    if (!Form1->FrameVesk_Param1->VerificationInterrupted(OtherChain::Calibration))
        return;
    // The threshold shown now is saved, so that the write chain's last step and a cancel both send
    // it back.
    BuzzerToRestore = Form1->FrameVesk_Param1->CSpin_VPI->value();
    // A port that cannot be opened has been reported by the link; nothing has started.
    if (Form1->RS->WriteParam(kDeviceAddress, PAR_ACCESS, kAccessCode) != 0)
        return;
    RequestStep = 300;
    Edit_meas_min->clear();
    Edit_etl_min->clear();
    Edit_meas_max->clear();
    Edit_etl_max->clear();
    BitBtn_Cancel->setEnabled(true);
    BitBtn_WriteNewCalib->setEnabled(false);
    ButtonReadABC->setEnabled(false);
    CalibTargetEdit = Edit_meas_min;
    SetFieldColour(Edit_etl_min, FieldColour::Menu);
    SetFieldColour(Edit_etl_max, FieldColour::Menu);
    // Flags left from an earlier run are cleared; a PointsLost left set would keep both "Принять"
    // buttons disabled.
    ReadingOutstanding = false;
    PointsLost = false;
    RestartAverage();
}

bool TFrameCalib::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == Edit_etl_min || watched == Edit_etl_max)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shortcuts (copy, paste, undo) are the field's own business.
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
            return Edit_etl_minKeyPress(static_cast<QLineEdit*>(watched), key->text());
    }
    return QWidget::eventFilter(watched, event);
}

bool TFrameCalib::Edit_etl_minKeyPress(QLineEdit* edit, const QString& typed) {
    return ReferenceKeyPress(edit, typed);
}

void TFrameCalib::Edit_etl_minChange() {
    // After an interrupted run, typing in a reference field cannot re-enable its button.
    BitBtnMinOK->setEnabled(!PointsLost);
}

void TFrameCalib::Edit_etl_maxChange() {
    BitBtnMaxOK->setEnabled(!PointsLost);
}

bool TFrameCalib::ReferenceAccepted(float value) {
    // Either refusal shows a box and leaves the point open for another value.
    switch (CheckReference(value, RangeLow, RangeHigh)) {
    case ReferenceBound::BelowMinimum:
        Dialogs::ErrorBox(QStringLiteral("Значение эталона меньше минимально допустимого!"),
                          QStringLiteral("Ошибка"));
        return false;
    case ReferenceBound::AboveMaximum:
        Dialogs::ErrorBox(QStringLiteral("Значение эталона больше максимально допустимого!"),
                          QStringLiteral("Ошибка"));
        return false;
    case ReferenceBound::Inside:
        break;
    }
    return true;
}

void TFrameCalib::BitBtnMinOKClick() {
    // A field that does not parse ends the click silently, with the low point still open.
    if (!EditIsFloat(Edit_meas_min) || !EditIsFloat(Edit_etl_min))
        return;
    if (!ReferenceAccepted(EditToFloat(Edit_etl_min)))
        return;
    Edit_etl_min->setEnabled(false);
    BitBtnMinOK->setEnabled(false);
    Edit_etl_max->setEnabled(true);
    SetFieldColour(Edit_etl_min, FieldColour::Menu);
    SetFieldColour(Edit_etl_max, FieldColour::White);
    // From here Edit_meas_min keeps the measured low value it shows now.
    CalibTargetEdit = Edit_meas_max;
    Form1->ButtonClearGrTuneClick();
    Edit_etl_max->setFocus();
    Dialogs::ConfirmYes(QStringLiteral("Установите в системе максимальное давление"));
    // The ring restarts after the prompt is answered, so the high point's average holds none of
    // the low point's readings.
    RestartAverage();
}

void TFrameCalib::BitBtnMaxOKClick() {
    // A point lost to an interruption cannot be completed; the run must start again from "Начать
    // подстройку".
    if (PointsLost)
        return;
    for (QLineEdit* edit : {Edit_meas_min, Edit_meas_max, Edit_etl_min, Edit_etl_max})
        if (!EditIsFloat(edit))
            return;
    if (!ReferenceAccepted(EditToFloat(Edit_etl_max)))
        return;
    BitBtnMaxOK->setEnabled(false);
    Edit_etl_max->setEnabled(false);
    // Sampling ends here: with no target field and the timer stopped, both measured values stay as
    // shown.
    Form1->StopMeasClick();
    CalibTargetEdit = nullptr;
    BitBtn_WriteNewCalib->setEnabled(true);
    Timer_ReadMeas->stop();
}

void TFrameCalib::BitBtn_WriteNewCalibClick() {
    TFormAtantionWriteCalib& dialog = *FormAtantionWriteCalib;
    // With unit "кПа", a reference typed as "100" is shown as "100 кПа".
    const QString unit = QLatin1Char(' ') + Form1->FPressureUnit;
    dialog.Label_EtlMin->setText(Edit_etl_min->text() + unit);
    dialog.Label_EtlMax->setText(Edit_etl_max->text() + unit);
    // The measured fields already end with the unit.
    dialog.Label_MeasMin->setText(Edit_meas_min->text());
    dialog.Label_MeasMax->setText(Edit_meas_max->text());
    if (Dialogs::ModalWindow(dialog) != QDialog::Accepted)
        return;

    const float M2 = EditToFloat(Edit_meas_max);
    const float M1 = EditToFloat(Edit_meas_min);
    const float E2 = EditToFloat(Edit_etl_max);
    const float E1 = EditToFloat(Edit_etl_min);
    CalibTable asFound;
    // asFound keeps the table before CalcNewCalib changes CalibCoef in place; 60 floats covers the
    // whole 10 by 6 table.
    std::copy(&CalibCoef[0][0], &CalibCoef[0][0] + 60, &asFound[0][0]);
    // A refused pair has already shown its reason, and the table changes only for a usable pair.
    if (CalcNewCalib(E1, E2, M1, M2) != 0)
        return;
    // The record is saved before any request is sent, so a failed save leaves the device
    // untouched.
    RecordPath = RecordCalibration(*this, asFound);
    if (RecordPath.isEmpty()) {
        // Nothing was written: the operator may press "Записать" again, from the same table.
        std::copy(&asFound[0][0], &asFound[0][0] + 60, &CalibCoef[0][0]);
        return;
    }

    CalibTargetEdit = nullptr;
    Form1->TimerOpros->stop();
    Form1->FrameVesk_Param1->TableWritten();
    RequestStep = 400;
    // Only the first step is sent here. If that send fails, the record is marked abandoned at
    // once, under step 400's name.
    if (SendCalibWriteStep(*Form1->RS, 0, kDeviceAddress, kDeviceAddress, CalibCoef,
                           BuzzerToRestore) != 0)
        RecordAbandoned(RecordPath, WriteStepName(400) + QStringLiteral(": port unavailable"));
    // The button is disabled whether or not the send succeeded, so one confirmation starts at most
    // one chain.
    BitBtn_WriteNewCalib->setEnabled(false);
}

void TFrameCalib::BitBtn_CancelClick() {
    ChainInterrupted(QStringLiteral("Отмена"));
    ClearCalibFields();
    Form1->StopMeasClick();
    CalibTargetEdit = nullptr;
    BitBtn_WriteNewCalib->setEnabled(false);
    ButtonReadABC->setEnabled(true);
    SetFieldColour(Edit_etl_min, FieldColour::Menu);
    SetFieldColour(Edit_etl_max, FieldColour::Menu);
    // Step 444 lies outside both 300..312 and 400..413, so a later interruption neither abandons a
    // record nor locks the points.
    RequestStep = 444;
    Form1->RS->WriteParamValue(kDeviceAddress, PAR_BUZZER, BuzzerToRestore, 1);
}

void TFrameCalib::ChainInterrupted(const QString& why) {
    Timer_ReadMeas->stop();
    // Only a write in progress marks the record. RecordAbandoned clears RecordPath, so a second
    // interruption adds nothing.
    if (RequestStep >= 400 && RequestStep <= 413)
        RecordAbandoned(RecordPath, WriteStepName(RequestStep) + QStringLiteral(": ") + why);
    // Only sampling steps lose their points; any other step leaves the fields as they are.
    if (RequestStep < 300 || RequestStep > 312)
        return;
    ReadingOutstanding = false;
    CalibTargetEdit = nullptr;
    // PointsLost keeps the "Принять" buttons from coming back when the reference fields change.
    PointsLost = true;
    for (QWidget* control :
         {static_cast<QWidget*>(Edit_etl_min), static_cast<QWidget*>(Edit_etl_max),
          static_cast<QWidget*>(BitBtnMinOK), static_cast<QWidget*>(BitBtnMaxOK),
          static_cast<QWidget*>(BitBtn_WriteNewCalib)})
        control->setEnabled(false);
    SetFieldColour(Edit_etl_min, FieldColour::Menu);
    SetFieldColour(Edit_etl_max, FieldColour::Menu);
}

void TFrameCalib::CSpinEdit_AppproxChange() {
    RestartAverage();
}

void TFrameCalib::Timer_ReadMeasTimer() {
    // One reading on the line at a time: every send restarts the link's time-out, so sending
    // on every tick would hide a device that stopped answering.
    if (RequestStep != 312 || ReadingOutstanding)
        return;
    ReadingOutstanding = true;
    if (Form1->RS->ReadParam(kDeviceAddress, PAR_VALUE) != 0) {
        // The link has said why once; the sampling ends here rather than every second.
        ReadingOutstanding = false;
        Timer_ReadMeas->stop();
    }
}

int TFrameCalib::ClearCalibFields() {
    // Emptying the reference fields enables their "Принять" buttons, so they are disabled after.
    Edit_meas_min->clear();
    Edit_etl_min->clear();
    Edit_meas_max->clear();
    Edit_etl_max->clear();
    Edit_etl_min->setEnabled(false);
    Edit_etl_max->setEnabled(false);
    BitBtnMinOK->setEnabled(false);
    BitBtnMaxOK->setEnabled(false);
    return 0;
}

int TFrameCalib::CalcNewCalib(float E1, float E2, float M1, float M2) {
    const CalibPair pair =
        ::CalcNewCalib(CalibCoef, CurrentUnitFactor, E1, E2, M1, M2, &Gain, &Offset);
    if (pair == CalibPair::Ok)
        return 0;
    Dialogs::ErrorBox(CalibPairText(pair), QStringLiteral("Ошибка"));
    return -1;
}

bool TFrameCalib::IsReferenceField(const QLineEdit* edit) const {
    return edit == Edit_etl_min || edit == Edit_etl_max;
}

bool TFrameCalib::EditIsFloat(QLineEdit* edit) const {
    // Any text that does not parse comes back as NAN, so this test is the whole check.
    return !std::isnan(EditToFloat(edit));
}

float TFrameCalib::EditToFloat(QLineEdit* edit) const {
    float value = NAN;
    // Reference fields accept only the strict one-number form; measured fields take their leading
    // number with group separators skipped, as in "1 234.5000 кПа".
    const bool scanned = IsReferenceField(edit)
                             ? ParseReference(edit->text(), &value)
                             : ParseLeadingNumber(edit->text(), GroupSeparator(), &value);
    return scanned ? value : NAN;
}

void SetFieldColour(QLineEdit* edit, FieldColour colour) {
    QPalette palette = edit->palette();
    // White marks the field that waits for input; Menu takes the window colour, so a resting field
    // blends into the panel.
    palette.setColor(QPalette::Base, colour == FieldColour::White
                                         ? QColor(Qt::white)
                                         : palette.color(QPalette::Active, QPalette::Window));
    edit->setPalette(palette);
}

bool ReferenceKeyPress(QLineEdit* edit, const QString& typed) {
    QString kept;
    for (const QChar c : typed) {
        // Backspace, Enter and the other control characters pass unchanged.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
            c == QLatin1Char('.'))
            kept += c;
        else if (c == QLatin1Char(',') || c == QLatin1Char('/') || c == QLatin1Char('?'))
            kept += QLatin1Char('.');
    }
    // A key made only of digits, minus and point goes to the field unchanged.
    if (kept == typed)
        return false;
    // A key made only of dropped characters is swallowed with nothing inserted.
    if (!kept.isEmpty())
        edit->insert(kept);
    return true;
}
