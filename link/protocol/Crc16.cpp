/*
 * CRC-16/MODBUS: Crc16Update folds in one byte so that the frame builder and the reply parser can
 * checksum as they go, and Crc16 covers a whole buffer starting from 0xFFFF.
 */
#include "Protocol.h"

std::uint16_t Crc16Update(std::uint8_t byte, std::uint16_t crc) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
        const bool carry = crc & 1u;
        crc >>= 1;
        if (carry)
            crc ^= 0xA001;
    }
    return crc;
}

std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i)
        crc = Crc16Update(bytes[i], crc);
    return crc;
}
