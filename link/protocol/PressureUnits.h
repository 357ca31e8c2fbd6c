// The pressure units of the device's unit code: names as the device spells them, and
// kilopascals per unit in single precision.
#pragma once

#include <array>

extern const std::array<const char*, 8> PressureUnitNames;
extern const std::array<float, 8> PressureUnitFactors;
