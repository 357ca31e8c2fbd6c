// The device's side of the line: collects request frames (0xFF ... CR) out of the byte stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class RequestParser {
public:
    // Feeds one byte; true when it completed a frame, which frame() then holds whole
    // (start byte and CR included). Bytes outside a frame are ignored.
    bool Push(std::uint8_t byte);
    const std::string& frame() const { return frame_; }
    void Reset();

private:
    // Longer than any write body the workstation can build; a longer frame is dropped.
    static constexpr std::size_t kMaxFrame = 512;
    std::string collecting_;
    std::string frame_;
    bool inFrame_ = false;
};

// A request frame taken apart. valid is false for anything the device would not answer:
// no ':' after the start byte, a bad address, a missing or wrong checksum.
struct Request {
    bool valid = false;
    int address = 0;
    std::string body;
};

Request DecodeRequest(const std::string& frame);
