/*
 * Calibration arithmetic and number parsing used by the device layer. CalcNewCalib derives a gain
 * and an offset from two reference/measured pairs, then rescales the coefficient table in place
 * only when every check passes. CalibPairText gives the user-facing message for each refusal.
 * CheckReference accepts values within the range widened by 5 % of the span on each side.
 * ParseReference and ParseLeadingNumber both read C-form numbers through TakeNumber and ToFloatC.
 * The first requires the whole text to be one number, while the second stops at the number's end
 * and skips group separators.
 */
#include "CalibMath.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

float ToFloatC(const QByteArray& number) {
    // The C numeric locale is created once, so '.' is always the decimal point whatever locale the
    // process runs under.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    return strtof_l(number.constData(), nullptr, c);
}

bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Collects the "%f" number form starting at pos: [sign] digits [. digits] [e [sign] digits].
// Characters in skip are passed over between digits of the integer part.
QByteArray TakeNumber(const QString& text, qsizetype& pos, const QString& skip) {
    QByteArray out;
    auto at = [&](qsizetype i) { return i < text.size() ? text[i] : QChar(); };
    if (at(pos) == QLatin1Char('+') || at(pos) == QLatin1Char('-'))
        out += char(text[pos++].unicode());
    int digits = 0;
    // A skip character is passed over only after a digit and only when a digit follows it. "1  2"
    // therefore stops at the first space.
    while (IsDigit(at(pos)) || (digits && skip.contains(at(pos)) && IsDigit(at(pos + 1)))) {
        if (IsDigit(at(pos))) {
            out += char(text[pos].unicode());
            ++digits;
        }
        ++pos;
    }
    if (at(pos) == QLatin1Char('.')) {
        out += '.';
        ++pos;
        for (; IsDigit(at(pos)); ++pos, ++digits)
            out += char(text[pos].unicode());
    }
    if (!digits)
        return QByteArray();
    if (at(pos) == QLatin1Char('e') || at(pos) == QLatin1Char('E')) {
        qsizetype p = pos + 1;
        QByteArray exponent = "e";
        if (at(p) == QLatin1Char('+') || at(p) == QLatin1Char('-'))
            exponent += char(text[p++].unicode());
        if (IsDigit(at(p))) {
            for (; IsDigit(at(p)); ++p)
                exponent += char(text[p].unicode());
            out += exponent;
            pos = p;
        }
    }
    return out;
}

qsizetype SkipBlanks(const QString& text, qsizetype pos) {
    while (pos < text.size() && text[pos].isSpace())
        ++pos;
    return pos;
}

} // namespace

CalibPair CalcNewCalib(CalibTable& coef, float unitFactor, float E1, float E2, float M1, float M2,
                       float* gain, float* offset) {
    const float e1 = unitFactor * E1, e2 = unitFactor * E2;
    const float m1 = unitFactor * M1, m2 = unitFactor * M2;
    if (e1 == e2)
        return CalibPair::EqualReferences;
    if (m1 == m2)
        return CalibPair::EqualMeasured;
    // S is (m2-m1)/(e2-e1), computed in long double. For example, E1=0, E2=100, M1=1, M2=101 with
    // unitFactor 1 gives S=1 and O=0-1/1=-1.
    const float S = float(((long double)m2 - m1) / ((long double)e2 - e1));
    const float O = float((long double)e1 - (long double)m1 / S);
    if (S == 0.0f || !std::isfinite(S) || !std::isfinite(O))
        return CalibPair::BadGain;
    // An inverted table would turn every rising pressure into a falling reading.
    if (S < 0.0f)
        return CalibPair::InvertedGain;
    CalibTable corrected;
    // The work is done on a copy, so coef is untouched whenever any check below refuses.
    std::copy(&coef[0][0], &coef[0][0] + 60, &corrected[0][0]);
    // Only entries [i][j] with i below 9 and j below 5 are divided by S. The rest of the 60 are
    // carried over unchanged.
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 5; ++j)
            corrected[i][j] = corrected[i][j] / S;
    // The offset goes into the first coefficient alone, after the division.
    corrected[0][0] = corrected[0][0] + O;
    // A table that is not finite would leave the device reading "nan".
    if (!std::all_of(&corrected[0][0], &corrected[0][0] + 60,
                     [](float v) { return std::isfinite(v); }))
        return CalibPair::NonFiniteTable;
    std::copy(&corrected[0][0], &corrected[0][0] + 60, &coef[0][0]);
    // gain and offset are optional outputs, written only on success.
    if (gain)
        *gain = S;
    if (offset)
        *offset = O;
    return CalibPair::Ok;
}

QString CalibPairText(CalibPair pair) {
    switch (pair) {
    case CalibPair::EqualReferences:
        return QStringLiteral("Эталонные значения совпадают: расчёт невозможен.");
    case CalibPair::EqualMeasured:
        return QStringLiteral("Измеренные значения совпадают: расчёт невозможен.");
    case CalibPair::InvertedGain:
        return QStringLiteral("Эталонные и измеренные значения меняются в противоположных "
                              "направлениях: расчёт невозможен.");
    case CalibPair::NonFiniteTable:
        return QStringLiteral("Рассчитанная таблица коэффициентов содержит нечисловое значение: "
                              "запись невозможна.");
    case CalibPair::BadGain:
    case CalibPair::Ok:
        break;
    }
    // BadGain shares this fallback message with Ok, which never needs one.
    return QStringLiteral("Коэффициент усиления вычислить невозможно.");
}

ReferenceBound CheckReference(float value, float rangeLow, float rangeHigh) {
    // The span is taken in long double. For example, a range of 0 to 100 accepts -5 through 105.
    const long double span = (long double)rangeHigh - rangeLow;
    const double margin = 0.05;
    if (value < rangeLow - span * margin)
        return ReferenceBound::BelowMinimum;
    // "unless inside" also refuses a value that is not a number
    if (!(value <= rangeHigh + span * margin))
        return ReferenceBound::AboveMaximum;
    return ReferenceBound::Inside;
}

bool ParseReference(const QString& text, float* value) {
    qsizetype pos = SkipBlanks(text, 0);
    // An empty skip set means no group separators are accepted inside the number.
    const QByteArray number = TakeNumber(text, pos, QString());
    // Blanks may surround the number but nothing else may. " 12.5 " is accepted and "12.5 kPa" is
    // refused.
    if (number.isEmpty() || SkipBlanks(text, pos) != text.size())
        return false;
    *value = ToFloatC(number);
    return true;
}

bool ParseLeadingNumber(const QString& text, const QString& groupSeparator, float* value) {
    qsizetype pos = SkipBlanks(text, 0);
    // The given separator, a no-break space and a narrow no-break space may sit between integer
    // digits. With "," as the separator, "1,234.5 kPa" reads as 1234.5 and the rest is ignored.
    const QByteArray number = TakeNumber(text, pos, groupSeparator + QChar(0x00A0) + QChar(0x202F));
    if (number.isEmpty())
        return false;
    *value = ToFloatC(number);
    return true;
}
