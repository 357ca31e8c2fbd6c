// The calibration write as the device takes it, one request a step: the preparation, the access
// code, the ten rows, the commit, then the buzzer threshold. The window's write chain and
// vesk-cli's restore both go through this table.
#pragma once

#include "CalibMath.h"

#include <QString>

class TFrame__RS232;

constexpr int kCalibWriteSteps = 14;
constexpr int kCalibWriteFirstRow = 2; // the step that writes row 0
constexpr int kCalibWriteCommit = 12;

// Sends step (0..13). The device's requests go to address; the preparation and the buzzer
// threshold to fixedAddress, as the window sends them. The link's result: 0 when sent.
int SendCalibWriteStep(TFrame__RS232& link, int step, int address, int fixedAddress,
                       const CalibTable& table, int buzzer);

// What a step writes, for messages and records: "parameter 25", "access code", "row 4 of 10"
// (counted from 1, as every message counts rows), "255;P3", "buzzer threshold".
QString CalibWriteStepName(int step);

// The row a step writes, or -1.
int CalibWriteRowOf(int step);
