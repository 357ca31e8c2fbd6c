// The simulator program: serves the device model on a pseudo-terminal published as a COM link,
// takes commands on standard input and paces the line when asked.
#pragma once

#include "DeviceModel.h"
#include "PseudoTerminal.h"
#include "RequestParser.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>

struct SimOptions {
    std::string port = "COM200";
    std::string linkPath; // <runtime>/vesk-ports/COMn
    std::string logPath;
    bool lineRate = false;
};

class Simulator {
public:
    using Clock = std::chrono::steady_clock;

    Simulator(DeviceModel& model, SimOptions options);
    ~Simulator();

    // Serves until quit or a signal arrives on stopFd; returns the exit code.
    int Run(int stopFd);

private:
    struct Timed {
        Clock::time_point at;
        std::string bytes;
    };

    bool Plug();
    void Unplug();
    bool ReadStdin(); // false on quit
    void ReadPort(Clock::time_point now);
    bool Command(const std::string& line); // false on quit
    void HandleDue(Clock::time_point now);
    // The delay of the next reply, counting down a "delay MS N".
    std::chrono::milliseconds ReplyDelay();
    void Send(Clock::time_point notBefore, const std::string& bytes);
    void WriteDue(Clock::time_point now);
    void Log(char direction, const std::string& frame);

    DeviceModel& model_;
    SimOptions options_;
    PseudoTerminal pty_;
    std::string publishedTarget_;
    RequestParser parser_;
    std::FILE* log_ = nullptr;
    bool stdinOpen_ = true;
    std::string stdinBuffer_;
    bool split_ = false;
    std::chrono::milliseconds delay_{0};
    int delayedReplies_ = -1;    // replies the delay still applies to; -1 for all of them
    std::deque<Timed> received_; // complete requests, due when their last byte is in
    std::deque<Timed> outgoing_;
    Clock::time_point rxLineFree_{};
    Clock::time_point txLineFree_{};
};
