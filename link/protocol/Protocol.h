// The transducer's line protocol: framing, CRC-16/MODBUS, the reply parser, hexadecimal
// payload conversions and the command vocabulary. Plain C++ so the simulator can share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Command codes.
enum : int {
    CMD_TYPE = 0,
    CMD_VALUE = 1,
    CMD_READ = 37,
    CMD_WRITE = 38,
    CMD_COMMIT = 199,
};

// Device parameter catalogue.
enum : int {
    PAR_VALUE = 2,
    PAR_DECIMALS = 12,
    PAR_AVERAGING = 14,
    PAR_CALIB_PREP = 25,
    PAR_VERSION = 28,
    PAR_UNIT = 30,
    PAR_ACCESS = 36,
    PAR_RANGE_HIGH = 52,
    PAR_RANGE_LOW = 76,
    PAR_UNIT_LANG = 111,
    PAR_CALIB_ROW0 = 112,
    PAR_CALIB_ROW9 = 121,
    PAR_SERIAL = 139,
    PAR_BUZZER = 158,
};

// Device status codes of a status reply. The names the C library already defines as errno
// macros carry a trailing underscore.
enum : int {
    EZERO = 0,
    ENOCMD = 1,
    EINVALCMD = 2,
    ENOPAR = 3,
    EPERM_ = 4,
    EACCESS = 5,
    ERANGE_ = 6,
    ENOENT_ = 7,
    ENOMEM_ = 8,
    EBADF_ = 9,
    ENOSPC_ = 10,
    EINTRL = 11,
    EINVAL_ = 12,
    IEMFILE = 13,
};

constexpr int kDeviceAddress = 241;
constexpr const char* kAccessCode = "C3A9";
constexpr const char* kCommitBody = "255;P3";
constexpr std::uint8_t kFrameStart = 0xFF;
constexpr std::uint8_t kFrameEnd = '\r';
constexpr int kCalibRowBytes = 24;

// Work buffers of the typed requests: a read body, a write body and the hex text of a value.
constexpr std::size_t kReadBodyBuffer = 24;
constexpr std::size_t kWriteBodyBuffer = 220;
constexpr std::size_t kHexBuffer = 512;

// The message of a device status code, UTF-8.
const char* StatusText(int code);

std::uint16_t Crc16Update(std::uint8_t byte, std::uint16_t crc);
std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t length);

// Writes 0xFF, kind (':' for a request, '!' for a reply), the decimal address, ';', body, ';',
// the checksum in decimal and CR into out. Returns the frame length, or -1 when it does not fit.
int BuildFrame(char kind, int address, const char* body, std::uint8_t* out, std::size_t capacity);

// Request bodies of the typed operations; empty when they would not fit their work buffer.
std::string ReadBody(int parameter);
std::string WriteBody(int parameter, const char* valueText);

// Reply parser state, kept across reads.
struct RxFrame {
    std::uint16_t address = 0;
    std::uint16_t status = 0;
    std::vector<char> payload; // capacity is the link's buffer size, NUL-terminated text
    std::size_t writePos = 0;
    std::int8_t state = 0;
    std::uint16_t trailingNumber = 0;
    std::uint16_t crc = 0;
    std::uint16_t savedCrc = 0;
    bool separatorSeen = false; // a ';' in the data section
    bool statusDigits = false;  // at least one byte of the status code

    explicit RxFrame(std::size_t bufferSize = 1) : payload(bufferSize > 0 ? bufferSize : 1, '\0') {}
    const char* text() const { return payload.data(); }
};

// Feeds one byte. Returns the payload length when it completed a data reply, 1 when it completed
// a status reply, else 0.
int ParseReplyByte(RxFrame& frame, std::uint8_t byte);

// Two upper-case hex digits per byte, then a NUL. out must hold 2 * count + 1 chars.
int BytesToHex(char* out, const std::uint8_t* data, std::size_t count);
// Decodes up to count bytes from hex pairs; stops at NUL or a lone last digit. Bytes not
// produced keep their previous content. Returns the number of bytes produced.
int HexToBytes(std::uint8_t* out, const char* hexText, std::size_t count);
// One character per hex pair.
std::string HexToText(const char* hexText);
// Exactly count bytes from the first 2 * count characters, which must all be hex digits (either
// case): the check a caller makes before it trusts a payload. On false out is left as it was.
bool DecodeHexBytes(std::uint8_t* out, const char* hexText, std::size_t count);
