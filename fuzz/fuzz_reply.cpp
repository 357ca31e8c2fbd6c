// Feeds arbitrary bytes to the reply parser (with a small payload buffer, so the bound is hit)
// and to the hexadecimal decoders.
#include "Protocol.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RxFrame frame(32);
    for (std::size_t i = 0; i < size; ++i) {
        const int r = ParseReplyByte(frame, data[i]);
        if (r > 0 && std::strlen(frame.text()) >= frame.payload.size())
            __builtin_trap();
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::uint8_t row[kCalibRowBytes];
    HexToBytes(row, text.c_str(), sizeof row);
    HexToText(text.c_str());
    DecodeHexBytes(row, text.c_str(), sizeof row);
    return 0;
}
