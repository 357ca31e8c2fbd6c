// The record of a confirmed calibration: written before the device is touched, then marked
// with how the write ended, so that a table is never replaced without a way back.
#pragma once

#include "CalibMath.h"

#include <QString>

class TFrameCalib;

// Writes the record of the table the frame is about to write over asFound. Its path, or an
// empty text after an error box that names the file and the reason.
QString RecordCalibration(const TFrameCalib& calib, const CalibTable& asFound);

// What the write chain was waiting for at a step of 400..413: "row 3", "255;P3", ...
QString WriteStepName(int step);

// Marks the record at path and forgets the path; nothing when it is empty. A record that cannot
// be updated is reported by the default error display.
void RecordWritten(QString& path);
void RecordAbandoned(QString& path, const QString& where);
