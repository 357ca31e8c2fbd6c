// The few JSON pieces the simulator's dump lines are made of.
#pragma once

#include <string>

// Shortest text that reads back as the same number; JSON has no infinities or NaN.
std::string JsonNumber(double value);
std::string JsonNumber(float value);
std::string JsonString(const std::string& text);
inline std::string JsonBool(bool value) {
    return value ? "true" : "false";
}
