/*
 * Parses reply frames one byte at a time and keeps its place in RxFrame between reads. A start
 * byte restarts from any state. State 1 waits for '!', 2 reads the decimal address, 3 tells a
 * status reply ('$') from data, 4 collects data and 5 reads the status code, while state 0 ignores
 * bytes until the next start byte. The CRC runs over the address, its ';' and the bytes after it.
 */
#include "Protocol.h"

namespace {

void Restart(RxFrame& f) {
    f.address = 0;
    f.status = 0;
    f.trailingNumber = 0;
    f.writePos = 0;
    f.payload[0] = '\0';
    f.crc = 0xFFFF;
    f.separatorSeen = false;
    f.statusDigits = false;
    f.state = 1;
}

int Abandon(RxFrame& f) {
    f.state = 0;
    return 0;
}

int DecimalDigits(std::uint16_t value) {
    // 4660 gives 4; a uint16_t is at most 65535, hence five terms.
    return 1 + (value > 9) + (value > 99) + (value > 999) + (value > 9999);
}

// Appends to the payload; a data text that would not leave room for the NUL abandons the frame.
bool Append(RxFrame& f, std::uint8_t byte) {
    if (f.writePos + 1 >= f.payload.size())
        return false;
    f.payload[f.writePos++] = char(byte);
    return true;
}

int ChecksumTest(RxFrame& f) {
    f.state = 0;
    // Each ';' saved the CRC so far, so the digits after the last one must equal the CRC of
    // everything before them.
    if (!f.separatorSeen || f.trailingNumber != f.savedCrc)
        return 0;
    // A checksum written with leading zeros is cut by the digit count of its value.
    const std::size_t cut = std::size_t(1 + DecimalDigits(f.savedCrc));
    // Data "1;5;4660" with checksum 4660 has four digits, so five characters go and the payload
    // becomes "1;5" of length 3.
    if (cut > f.writePos)
        return 0;
    f.writePos -= cut;
    f.payload[f.writePos] = '\0';
    return int(f.writePos);
}

int DataByte(RxFrame& f, std::uint8_t byte) {
    f.state = 4;
    if (byte == kFrameEnd)
        return ChecksumTest(f);
    if (!Append(f, byte))
        return Abandon(f);
    f.crc = Crc16Update(byte, f.crc);
    if (byte == ';') {
        f.savedCrc = f.crc;
        f.trailingNumber = 0;
        f.separatorSeen = true;
    } else {
        f.trailingNumber = std::uint16_t(f.trailingNumber * 10 + (byte - 48));
    }
    return 0;
}

int AddressByte(RxFrame& f, std::uint8_t byte) {
    if (byte == ';') {
        f.crc = Crc16Update(byte, f.crc);
        f.state = 3;
        return 0;
    }
    if (byte < '0' || byte > '9')
        return Abandon(f);
    f.address = std::uint16_t(f.address * 10 + (byte - '0'));
    f.crc = Crc16Update(byte, f.crc);
    return f.address > 255 ? Abandon(f) : 0;
}

int StatusByte(RxFrame& f, std::uint8_t byte) {
    if (byte == ';')
        return f.statusDigits ? 1 : Abandon(f); // "$;" carries no code
    f.statusDigits = true;
    f.status = std::uint16_t(f.status * 10 + (byte - 48));
    f.crc = Crc16Update(byte, f.crc);
    return f.status > 255 ? Abandon(f) : 0;
}

} // namespace

int ParseReplyByte(RxFrame& f, std::uint8_t byte) {
    if (byte == kFrameStart) {
        Restart(f);
        return 0;
    }
    switch (f.state) {
    case 1:
        if (byte == '!')
            f.state = 2;
        return 0;
    case 2:
        return AddressByte(f, byte);
    case 3:
        if (byte == '$') {
            f.crc = Crc16Update(byte, f.crc);
            f.state = 5;
            return 0;
        }
        return DataByte(f, byte);
    case 4:
        return DataByte(f, byte);
    case 5:
        return StatusByte(f, byte);
    default:
        return 0;
    }
}
