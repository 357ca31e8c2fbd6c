// State shared by the reply dispatcher, the device frames and the measurement run.
// Free of widgets so that every layer may include it.
#pragma once

// The pressure unit table, PressureUnitNames and PressureUnitFactors.
#include "PressureUnits.h"

#include <cstdint>

class QLineEdit;

// Position in the request chain in progress; 0 is idle.
extern std::int32_t RequestStep;

// The unit code the settings read reported, -1 before one; FPressureUnit holds its name.
extern std::int32_t CurrentUnitCode;
extern float CurrentUnitFactor;
extern float RangeLowRaw;
extern float RangeHighRaw;
extern float RangeLow;
extern float RangeHigh;
extern float MeasuredValue;
extern float CalibValue;

// The measured field that mirrors calibration readings, or none.
extern QLineEdit* CalibTargetEdit;
