// The pressure in an instrument's reply line: its last word is a number, maybe after a header
// (":SENS:PRES 1000.0021") and maybe before a unit ("1000.0021 kPa").
#pragma once

#include <QByteArray>

#include <optional>

std::optional<double> ParseReading(const QByteArray& line);

// Whether an output is on, from the reply to the output query: its last word is ON or 1, OFF or
// 0 (":OUTP:STAT OFF"); nothing for anything else.
std::optional<bool> ParseOutputState(const QByteArray& line);
