// The coefficient table as the line carries it, and its JSON form.
#pragma once

#include <QJsonObject>
#include <QString>

#include <array>

// The ten rows: 48 upper-case hex digits each, the little-endian bytes of six singles.
using HexRows = std::array<QString, 10>;

// {"hex": [10 rows], "numbers": [10 arrays of 6]}.
QJsonObject CoefJson(const HexRows& rows);
