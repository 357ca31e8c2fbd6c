/*
 * Builds request frames and the bodies of the read and write requests. The checksum covers the
 * same address, separator and body bytes that the reply parser hashes, and the kind byte stays out
 * of it.
 */
#include "Protocol.h"

#include <cstdio>
#include <cstring>

int BuildFrame(char kind, int address, const char* body, std::uint8_t* out, std::size_t capacity) {
    // the checksum covers the address, the body and both separators
    char text[24];
    std::snprintf(text, sizeof text, "%d;", address);
    std::uint16_t crc = 0xFFFF;
    for (const char* p = text; *p; ++p)
        crc = Crc16Update(std::uint8_t(*p), crc);
    for (const char* p = body; *p; ++p)
        crc = Crc16Update(std::uint8_t(*p), crc);
    crc = Crc16Update(';', crc);
    char tail[8];
    // The tail is ';', at most five digits and CR, so eight chars always hold it with its NUL.
    std::snprintf(tail, sizeof tail, ";%u\r", unsigned(crc));

    const std::size_t addressLen = std::strlen(text), bodyLen = std::strlen(body);
    const std::size_t total = 2 + addressLen + bodyLen + std::strlen(tail);
    // Nothing is written into out unless the whole frame fits.
    if (total > capacity)
        return -1;
    out[0] = kFrameStart;
    out[1] = std::uint8_t(kind);
    std::memcpy(out + 2, text, addressLen);
    std::memcpy(out + 2 + addressLen, body, bodyLen);
    std::memcpy(out + 2 + addressLen + bodyLen, tail, std::strlen(tail));
    return int(total);
}

std::string ReadBody(int parameter) {
    char body[kReadBodyBuffer];
    // Parameter 30 gives "37;00001E"; when snprintf truncates, the body comes back empty instead.
    const int n = std::snprintf(body, sizeof body, "37;%06X", unsigned(parameter));
    return n > 0 && std::size_t(n) < sizeof body ? std::string(body, std::size_t(n))
                                                 : std::string();
}

std::string WriteBody(int parameter, const char* valueText) {
    char body[kWriteBodyBuffer];
    const int n = std::snprintf(body, sizeof body, "38;%06X;%s", unsigned(parameter), valueText);
    return n > 0 && std::size_t(n) < sizeof body ? std::string(body, std::size_t(n))
                                                 : std::string();
}
