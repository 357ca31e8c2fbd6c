// The arithmetic of the two-point calibration, free of widgets.
#pragma once

#include <QString>

using CalibTable = float[10][6];

enum class CalibPair {
    Ok,
    EqualReferences, // e1 = e2
    EqualMeasured,   // m1 = m2
    BadGain,         // the gain is zero, infinite or not a number
    InvertedGain,    // the gain is negative: references and readings move in opposite ways
    NonFiniteTable,  // the corrected table holds a value that is not finite
};

// Checks the pair and, only when it is usable, applies the linear correction to the table:
// every pressure term of rows 0..8 divided by the gain, the offset added to the constant term.
// unitFactor is kilopascals per display unit. The gain and the offset (kPa) go to gain and
// offset when given.
CalibPair CalcNewCalib(CalibTable& coef, float unitFactor, float E1, float E2, float M1, float M2,
                       float* gain = nullptr, float* offset = nullptr);

// Why a pair is refused, in the window's words.
QString CalibPairText(CalibPair pair);

// Where a reference value lies against the measuring range widened by 5 % of its span.
enum class ReferenceBound { Inside, BelowMinimum, AboveMaximum };
ReferenceBound CheckReference(float value, float rangeLow, float rangeHigh);

// A reference typed by the operator: one number as a whole (sign, digits, optional point and
// exponent), blanks around it allowed. No "nan", "inf" or hexadecimal forms.
bool ParseReference(const QString& text, float* value);

// The number a measured field begins with, digit-group separators skipped ("1 234.5000 кПа").
bool ParseLeadingNumber(const QString& text, const QString& groupSeparator, float* value);
