// One simulated port: a pseudo-terminal published as a COM link, and the pace of its line.
#pragma once

#include "PseudoTerminal.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>

class SerialLine {
public:
    using Clock = std::chrono::steady_clock;

    // paced: bytes take their time on the line at baud, 10 bits a byte.
    SerialLine(std::string port, std::string linkPath, int baud, bool paced);
    ~SerialLine() { Unplug(); }
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens a new pseudo-terminal under the link and prints "COMn -> /dev/pts/N".
    bool Plug();
    // Closes it as a pulled adapter would; the link goes and what was queued is lost.
    void Unplug();

    const std::string& port() const { return port_; }
    int masterFd() const { return pty_.masterFd(); }
    int watchFd() const { return pty_.watchFd(); }
    void TakeClientEvents() { pty_.TakeClientEvents(); }

    // What the client wrote; empty when nothing was there. A dead line is unplugged.
    std::string Read();
    // When a byte read at now is wholly in, after the bytes before it.
    Clock::time_point ReceivedAt(Clock::time_point now);
    // Queues bytes to leave no earlier than notBefore, in order with what is queued.
    void Send(Clock::time_point notBefore, const std::string& bytes);
    void WriteDue(Clock::time_point now);
    std::optional<Clock::time_point> NextWrite() const;

private:
    struct Timed {
        Clock::time_point at;
        std::string bytes;
    };

    std::string port_;
    std::string linkPath_;
    int baud_;
    bool paced_;
    std::chrono::nanoseconds byteTime_;
    PseudoTerminal pty_;
    std::string publishedTarget_;
    std::deque<Timed> outgoing_;
    Clock::time_point rxLineFree_{};
    Clock::time_point txLineFree_{};
};
