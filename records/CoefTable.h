// The device's coefficient table as plain values, its rows as the line carries them (48
// upper-case hex digits: the little-endian bytes of six singles), and its JSON form.
#pragma once

#include "Protocol.h"
#include "RecordError.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <array>
#include <cstdint>

using CoefRow = std::array<float, 6>;
using CoefTable = std::array<CoefRow, 10>;
using CoefRowBytes = std::array<std::uint8_t, kCalibRowBytes>;

constexpr int kCoefRowHexDigits = 2 * kCalibRowBytes;

// The window keeps its table as float[10][6].
CoefTable CoefTableFrom(const float (&table)[10][6]);
void CoefTableTo(const CoefTable& table, float (&out)[10][6]);

CoefRowBytes CoefRowToBytes(const CoefRow& row);
CoefRow CoefRowFromBytes(const CoefRowBytes& bytes);
QString CoefRowToHex(const CoefRow& row);
// Only exactly 48 hex digits (either case) make a row; otherwise false and row is left alone.
bool CoefRowFromHex(const QString& hex, CoefRow* row);

// The first row that differs bit for bit, or -1.
int FirstDifferentRow(const CoefTable& a, const CoefTable& b);
inline bool SameTable(const CoefTable& a, const CoefTable& b) {
    return FirstDifferentRow(a, b) < 0;
}
// The first value that is not finite as row * 6 + column, or -1.
int FirstNonFinite(const CoefTable& table);

// {"hex": [10 rows], "numbers": [10 arrays of 6]}.
QJsonObject CoefTableToJson(const CoefTable& table);
// The hex rows are the table, bit for bit; each number must be the single its row holds (null
// for one that is not finite). key names the table in the error's reason; error->path is left
// to the caller.
bool CoefTableFromJson(const QJsonValue& value, const QString& key, CoefTable* table,
                       RecordError* error);

// A single as a JSON number that reads back as the same single: its shortest decimal form where
// that survives the trip through a double, else its exact value. JSON has no NaN or infinity:
// those are null. A JSON writer also turns -0 into 0.
QJsonValue FloatToJson(float value);
// The single a JSON number stands for (null stands for NaN); false for any other kind of value.
bool FloatFromJson(const QJsonValue& value, float* out);
