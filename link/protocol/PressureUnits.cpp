#include "PressureUnits.h"

// In "кгc/м" and "кгc/см" the third character is the Latin c, as the device spells it.
const std::array<const char*, 8> PressureUnitNames = {
    "МПа", "кПа", "Па", "кгc/м", "кгc/см", "мм.рт.ст", "бар", "psi",
};

const std::array<float, 8> PressureUnitFactors = {
    1000.0f, 1.0f, 0.001f, 0.00980665f, 98.0665f, 0.13332237f, 100.0f, 6.89476f,
};
