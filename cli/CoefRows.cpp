/*
 * Turns each hex row into its bytes and then six little-endian singles, and returns the rows and
 * their numbers as two parallel arrays in row order.
 */
#include "CoefRows.h"

#include "LittleEndian.h"
#include "Protocol.h"

#include <QJsonArray>

QJsonObject CoefJson(const HexRows& rows) {
    QJsonArray hex, numbers;
    for (const QString& row : rows) {
        std::uint8_t bytes[kCalibRowBytes] = {};
        HexToBytes(bytes, row.toLatin1().constData(), kCalibRowBytes);
        QJsonArray values;
        for (int j = 0; j < 6; ++j)
            values.append(double(FloatFromLittleEndian(bytes + 4 * j)));
        hex.append(row);
        numbers.append(values);
    }
    return {{QStringLiteral("hex"), hex}, {QStringLiteral("numbers"), numbers}};
}
