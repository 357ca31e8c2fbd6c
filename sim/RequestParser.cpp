/*
 * Push collects bytes from a start byte through CR into a frame and drops anything outside one.
 * DecodeRequest then checks the frame's layout, address and checksum and extracts the body.
 */
#include "RequestParser.h"

#include "Protocol.h"

namespace {

// A decimal number of 1..maxDigits digits and nothing else.
bool ParseDecimal(const std::string& text, std::size_t maxDigits, long* value) {
    if (text.empty() || text.size() > maxDigits)
        return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

} // namespace

// For bytes "x", 0xFF, 'a', 0xFF, 'b', CR, the x is ignored, the second start byte discards "a",
// and the frame returned is 0xFF 'b' CR.
bool RequestParser::Push(std::uint8_t byte) {
    if (byte == kFrameStart) {
        // a start byte in the middle of a frame begins a new one
        collecting_.assign(1, char(byte));
        inFrame_ = true;
        return false;
    }
    if (!inFrame_)
        return false;
    collecting_.push_back(char(byte));
    if (byte == kFrameEnd) {
        frame_.swap(collecting_);
        collecting_.clear();
        inFrame_ = false;
        return true;
    }
    // After an overflow, bytes are ignored until the next start byte.
    if (collecting_.size() >= kMaxFrame) {
        collecting_.clear();
        inFrame_ = false;
    }
    return false;
}

void RequestParser::Reset() {
    collecting_.clear();
    frame_.clear();
    inFrame_ = false;
}

Request DecodeRequest(const std::string& frame) {
    Request r;
    // Four bytes is the least that holds the start byte, ':', at least one character and CR.
    if (frame.size() < 4 || std::uint8_t(frame.front()) != kFrameStart || frame[1] != ':' ||
        frame.back() != char(kFrameEnd))
        return r;
    // address ';' body ';' checksum: the body may hold ';' itself, the checksum follows the last
    const std::string text = frame.substr(2, frame.size() - 3);
    const std::size_t first = text.find(';');
    const std::size_t last = text.rfind(';');
    // At least two ';' are needed. With only one, first and last coincide.
    if (first == std::string::npos || last == first)
        return r;
    long address = 0, checksum = 0;
    if (!ParseDecimal(text.substr(0, first), 3, &address) || address > 255)
        return r;
    if (!ParseDecimal(text.substr(last + 1), 5, &checksum) || checksum > 0xFFFF)
        return r;
    const auto* covered = reinterpret_cast<const std::uint8_t*>(text.data());
    // The checksum covers the address, both separators and the body: everything up to and
    // including the last ';'.
    if (Crc16(covered, last + 1) != checksum)
        return r;
    r.valid = true;
    r.address = int(address);
    r.body = text.substr(first + 1, last - first - 1);
    return r;
}
