/*
 * Converts the device's coefficient table of ten rows of six singles between the window's float
 * array, little-endian row bytes, hex text and a JSON object. The JSON form holds each row twice:
 * the hex rows are the table itself, and the readable numbers are checked against them on reading,
 * so a number or a hex digit edited alone is caught as NumbersDisagree. Row comparisons go through
 * the byte form, so they compare bits rather than values. Every double that becomes a single
 * passes through ToSingle.
 */
#include "CoefTable.h"

#include "LittleEndian.h"

#include <QJsonArray>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// A double cast to float is undefined beyond the float range; half a step above the largest
// single rounds to infinity.
float ToSingle(double value) {
    // Comparing the magnitude covers both signs with one limit; a NaN fails the comparison, since
    // comparisons with NaN are false, and so goes on to the cast.
    const double limit = double(FLT_MAX) + std::ldexp(1.0, 103);
    if (std::fabs(value) >= limit)
        return value > 0 ? INFINITY : -INFINITY;
    return float(value);
}

// Unlike ==, this tells -0 from +0 and finds a NaN equal to the same NaN bits.
bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Checks one row of "numbers" against the row decoded from hex; where names it, e.g.
// "coef.numbers[3]", and each value adds its index, as in "coef.numbers[3][2]". A wrong shape or a
// non-number gives MissingField, a mismatch NumbersDisagree. FloatFromJson already rounds the JSON
// value to a single, so a number written with more digits that rounds to the same single still
// agrees.
bool RowAgrees(const QJsonValue& numbers, const CoefRow& row, const QString& where,
               RecordError* error) {
    const QJsonArray array = numbers.toArray();
    if (!numbers.isArray() || array.size() != int(row.size()))
        return Fail(error, RecordProblem::MissingField, {},
                    where + QStringLiteral(" is not 6 numbers"));
    for (int j = 0; j < int(row.size()); ++j) {
        const QString at = where + QStringLiteral("[%1]").arg(j);
        float number = 0;
        if (!FloatFromJson(array[j], &number))
            return Fail(error, RecordProblem::MissingField, {},
                        at + QStringLiteral(" is not a number"));
        // null stands for any value that is not finite; the hex row says which.
        const bool agree = number == row[j] || (array[j].isNull() && !std::isfinite(row[j]));
        // A null matches NaN and both infinities alike, while a finite number must equal the
        // single exactly; since NaN == NaN is false, a non-finite hex value can agree only through
        // the null branch.
        if (!agree)
            return Fail(error, RecordProblem::NumbersDisagree, {},
                        at + QStringLiteral(" is %1 but its hex row holds %2")
                                 .arg(double(number), 0, 'g', 9)
                                 .arg(double(row[j]), 0, 'g', 9));
    }
    return true;
}

} // namespace

CoefTable CoefTableFrom(const float (&table)[10][6]) {
    CoefTable out;
    for (std::size_t i = 0; i < out.size(); ++i)
        for (std::size_t j = 0; j < out[i].size(); ++j)
            out[i][j] = table[i][j];
    return out;
}

void CoefTableTo(const CoefTable& table, float (&out)[10][6]) {
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = 0; j < table[i].size(); ++j)
            out[i][j] = table[i][j];
}

// Single j occupies the four bytes at offset 4 * j, so six singles fill the 24 bytes behind the 48
// hex digits.
CoefRowBytes CoefRowToBytes(const CoefRow& row) {
    CoefRowBytes bytes;
    for (std::size_t j = 0; j < row.size(); ++j)
        FloatToLittleEndian(row[j], bytes.data() + 4 * j);
    return bytes;
}

CoefRow CoefRowFromBytes(const CoefRowBytes& bytes) {
    CoefRow row;
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = FloatFromLittleEndian(bytes.data() + 4 * j);
    return row;
}

QString CoefRowToHex(const CoefRow& row) {
    const CoefRowBytes bytes = CoefRowToBytes(row);
    char hex[kCoefRowHexDigits + 1];
    BytesToHex(hex, bytes.data(), bytes.size());
    return QString::fromLatin1(hex);
}

// The length is checked before decoding, and row is assigned only after DecodeHexBytes succeeds,
// so a bad row leaves *row unchanged.
bool CoefRowFromHex(const QString& hex, CoefRow* row) {
    CoefRowBytes bytes;
    // A character outside Latin-1 becomes '?', which is no digit.
    if (hex.size() != kCoefRowHexDigits ||
        !DecodeHexBytes(bytes.data(), hex.toLatin1().constData(), bytes.size()))
        return false;
    *row = CoefRowFromBytes(bytes);
    return true;
}

// Rows are compared by their bytes, not with ==: a row holding the same NaN counts as equal, while
// +0 against -0 counts as a difference. If only row 4 differs, the result is 4.
int FirstDifferentRow(const CoefTable& a, const CoefTable& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (CoefRowToBytes(a[i]) != CoefRowToBytes(b[i]))
            return int(i);
    return -1;
}

// A NaN at row 2, column 5 gives 2 * 6 + 5 = 17.
int FirstNonFinite(const CoefTable& table) {
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = 0; j < table[i].size(); ++j)
            if (!std::isfinite(table[i][j]))
                return int(i * table[i].size() + j);
    return -1;
}

// Both arrays are built from the same row, so CoefTableFromJson accepts the result; a non-finite
// single becomes null among the numbers while its hex row keeps its exact bits.
QJsonObject CoefTableToJson(const CoefTable& table) {
    QJsonArray hex, numbers;
    for (const CoefRow& row : table) {
        hex.append(CoefRowToHex(row));
        QJsonArray values;
        for (float value : row)
            values.append(FloatToJson(value));
        numbers.append(values);
    }
    return {{QStringLiteral("hex"), hex}, {QStringLiteral("numbers"), numbers}};
}

// The rows are read into a local table and copied out only after all ten pass, so on any failure
// *table is left as it was. A hex entry that is not a string reads as empty text and fails as
// BadHexRow.
bool CoefTableFromJson(const QJsonValue& value, const QString& key, CoefTable* table,
                       RecordError* error) {
    const QJsonObject object = value.toObject();
    const QJsonValue hexValue = object.value(QStringLiteral("hex"));
    const QJsonValue numbersValue = object.value(QStringLiteral("numbers"));
    if (!value.isObject() || !hexValue.isArray() || !numbersValue.isArray())
        return Fail(error, RecordProblem::MissingField, {},
                    key + QStringLiteral(" needs the arrays \"hex\" and \"numbers\""));
    const QJsonArray hex = hexValue.toArray(), numbers = numbersValue.toArray();
    const int rows = int(table->size());
    if (hex.size() != rows || numbers.size() != rows)
        return Fail(error, RecordProblem::BadValue, {},
                    key + QStringLiteral(" needs 10 hex rows and 10 rows of numbers"));
    CoefTable read;
    for (int i = 0; i < rows; ++i) {
        const QString at = key + QStringLiteral(".hex[%1]").arg(i);
        if (!CoefRowFromHex(hex[i].toString(), &read[i]))
            return Fail(error, RecordProblem::BadHexRow, {},
                        at + QStringLiteral(" is not 48 hex digits"));
        if (!RowAgrees(numbers[i], read[i], key + QStringLiteral(".numbers[%1]").arg(i), error))
            return false;
    }
    *table = read;
    return true;
}

// to_chars on a float gives the shortest decimal that reads back as that float; from_chars then
// reads it as a double, which is what a JSON writer prints. Example: 0.1f gives "0.1", the double
// 0.1, which narrows back to the same bits, so 0.1 is stored rather than 0.100000001490116. If the
// bits differ, the float's exact double value is used instead.
QJsonValue FloatToJson(float value) {
    if (!std::isfinite(value))
        return QJsonValue(QJsonValue::Null);
    char text[32];
    const char* end = std::to_chars(text, text + sizeof text, value).ptr;
    double shortest = 0;
    std::from_chars(text, end, shortest);
    return SameBits(ToSingle(shortest), value) ? shortest : double(value);
}

// Reading null as NaN loses which non-finite value it was; only the hex row keeps that. Strings,
// booleans, arrays and objects return false with *out untouched.
bool FloatFromJson(const QJsonValue& value, float* out) {
    if (value.isNull())
        *out = NAN;
    else if (value.isDouble())
        *out = ToSingle(value.toDouble());
    else
        return false;
    return true;
}
