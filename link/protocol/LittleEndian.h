// The device's numbers are little-endian: 32-bit integers and IEEE singles.
#pragma once

#include <cstdint>
#include <cstring>

inline std::uint32_t Uint32FromLittleEndian(const std::uint8_t* bytes) {
    // Byte 0 is the least significant, so {0x00, 0x00, 0x80, 0x3F} gives 0x3F800000, which as an
    // IEEE single is 1.0.
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

inline float FloatFromLittleEndian(const std::uint8_t* bytes) {
    const std::uint32_t bits = Uint32FromLittleEndian(bytes);
    float value;
    // memcpy moves the bit pattern without a type-punning cast, which would break strict aliasing.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void FloatToLittleEndian(float value, std::uint8_t* bytes) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        bytes[i] = std::uint8_t(bits >> (8 * i));
}
