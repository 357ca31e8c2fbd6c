#include "Protocol.h"

namespace {
// The device sends digits and capital A..F only; other characters decode by the same arithmetic.
int Nibble(char c) {
    return c <= '9' ? c - 48 : c - 55;
}

// -1 for anything but 0..9, A..F and a..f.
int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

int BytesToHex(char* out, const std::uint8_t* data, std::size_t count) {
    static const char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0x0F];
    }
    out[2 * count] = '\0';
    return 0;
}

int HexToBytes(std::uint8_t* out, const char* hexText, std::size_t count) {
    std::size_t done = 0;
    for (const char* p = hexText; done < count && p[0] != '\0' && p[1] != '\0'; p += 2)
        out[done++] = std::uint8_t(Nibble(p[0]) * 16 + Nibble(p[1]));
    return int(done);
}

std::string HexToText(const char* hexText) {
    std::string text;
    for (const char* p = hexText; p[0] != '\0' && p[1] != '\0'; p += 2)
        text.push_back(char(Nibble(p[0]) * 16 + Nibble(p[1])));
    return text;
}

bool DecodeHexBytes(std::uint8_t* out, const char* hexText, std::size_t count) {
    // A short text ends at its NUL, which is no digit.
    for (std::size_t i = 0; i < 2 * count; ++i)
        if (DigitValue(hexText[i]) < 0)
            return false;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::uint8_t(DigitValue(hexText[2 * i]) * 16 + DigitValue(hexText[2 * i + 1]));
    return true;
}
