/*
 * Defines the shared globals at start: idle, no unit reported, unit factor 1, readings zero.
 */
#include "SharedState.h"

std::int32_t RequestStep = 0;

std::int32_t CurrentUnitCode = -1;
float CurrentUnitFactor = 1.0f;
float RangeLowRaw = 0.0f;
float RangeHighRaw = 0.0f;
float RangeLow = 0.0f;
float RangeHigh = 0.0f;
float MeasuredValue = 0.0f;
float CalibValue = 0.0f;

QLineEdit* CalibTargetEdit = nullptr;
