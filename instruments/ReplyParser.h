// The pressure in an instrument's reply line: its last word is a number, maybe after a header
// (":SENS:PRES 1000.0021") and maybe before a unit ("1000.0021 kPa").
#pragma once

#include <QByteArray>

#include <optional>

std::optional<double> ParseReading(const QByteArray& line);
