// The two-point calibration frame: reads the transducer's coefficient table, takes a low and a
// high reference point and writes the corrected table back.
#pragma once

#include "CalibMath.h"
#include "MeasStat.h"
#include "ui_Unitcalib.h"

#include <QWidget>

class QLineEdit;
class QTimer;

class TFrameCalib : public QWidget, public Ui::TFrameCalib {
    Q_OBJECT
public:
    explicit TFrameCalib(QWidget* parent = nullptr);
    ~TFrameCalib() override;

    void ButtonReadABCClick();
    // Key filter of both reference fields; returns true when the key was handled here.
    bool Edit_etl_minKeyPress(QLineEdit* edit, const QString& typed);
    void Edit_etl_minChange();
    void Edit_etl_maxChange();
    void BitBtnMinOKClick();
    void BitBtnMaxOKClick();
    void BitBtn_WriteNewCalibClick();
    void BitBtn_CancelClick();
    void CSpinEdit_AppproxChange();
    void Timer_ReadMeasTimer();
    // Another chain took the line, or the device failed (why says how). While the table was read
    // or a point taken, the measured fields now hold a reading that is no longer current, so no
    // point may be accepted and nothing written; only "Отмена" leads on. While the table was
    // written, its record is marked abandoned. Stops the sampling in any case.
    void ChainInterrupted(const QString& why);

    int ClearCalibFields();
    // Applies the two-point correction to CalibCoef; -1, with a box that says why, when the pair
    // cannot give a usable table (the table is then left as it is).
    int CalcNewCalib(float E1, float E2, float M1, float M2);
    // A reference field holds one number as a whole; a measured field begins with one.
    bool EditIsFloat(QLineEdit* edit) const;
    // That number, or not-a-number.
    float EditToFloat(QLineEdit* edit) const;

    // Samples the device while a point is taken.
    QTimer* Timer_ReadMeas = nullptr;
    // The device's coefficient table: rows of parameters 112..121, six singles each.
    CalibTable CalibCoef = {};
    // Readings of the point being taken.
    MeasStat Stat = {};
    // The buzzer threshold to restore when the calibration ends: the settings page's value when
    // it started, since the device holds 0 meanwhile and a re-read would show that.
    int BuzzerToRestore = 0;
    // A reading request is on the line; sampling waits for its reply (or its time-out).
    bool ReadingOutstanding = false;
    // Set by ChainInterrupted until the calibration ends or starts again.
    bool PointsLost = false;
    // Gain and offset (kPa) of the last computed table.
    float Gain = 1;
    float Offset = 0;
    // The record of the table being written, until the write chain has ended.
    QString RecordPath;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Averaging starts afresh with the count of the spin edit.
    void RestartAverage();
    bool IsReferenceField(const QLineEdit* edit) const;
    // Checks a reference against the measuring range; false after showing why not.
    bool ReferenceAccepted(float value);
};

// A field the operator types into is white; otherwise it has the menu colour of the window.
enum class FieldColour { Menu, White };
void SetFieldColour(QLineEdit* edit, FieldColour colour);

// The key rule of a reference field: digits, '-' and '.', with ',', '/' and '?' typed as the
// point; true when the key was handled here.
bool ReferenceKeyPress(QLineEdit* edit, const QString& typed);
