/*
 * Formats numbers and strings for the dump lines. Numbers use the shortest form that reads back
 * the same, and non-finite values become null. Strings are quoted, with quotes, backslashes and
 * control bytes escaped.
 */
#include "Json.h"

#include <charconv>
#include <cmath>

namespace {

template <typename T> std::string Shortest(T value) {
    if (!std::isfinite(value))
        return "null";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

} // namespace

std::string JsonNumber(double value) {
    return Shortest(value);
}

std::string JsonNumber(float value) {
    return Shortest(value);
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            const auto r = std::to_chars(buf, buf + sizeof buf, unsigned(c), 16);
            out += "\\u" + std::string(4 - (r.ptr - buf), '0') + std::string(buf, r.ptr);
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}
