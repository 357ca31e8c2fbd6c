// One simulated transducer on its own line: its device model, its line faults and its timers,
// so that one device's delays never hold back another's replies.
#pragma once

#include "DeviceModel.h"
#include "FrameLog.h"
#include "RequestParser.h"
#include "SerialLine.h"

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class CommandResult { Done, BadArgument, Unknown, Refused };

class DevicePort {
public:
    using Clock = SerialLine::Clock;
    // The pressure applied at a moment, with or without its noise, when something other than
    // the device sets it.
    using PressureSource = std::function<double(Clock::time_point, bool)>;

    DevicePort(DeviceModel model, std::string port, std::string linkPath, bool lineRate,
               FrameLog& log);

    DeviceModel& model() { return model_; }
    SerialLine& line() { return line_; }
    void SetPressureSource(PressureSource source) { pressure_ = std::move(source); }

    bool Plug() { return line_.Plug(); }
    void Unplug();
    void ReadLine(Clock::time_point now);
    void HandleDue(Clock::time_point now);
    std::optional<Clock::time_point> NextDue() const;

    // One stdin command taken apart into words ("silent", "on").
    CommandResult Command(const std::vector<std::string>& words);
    // The device's dump line; with the port named first when asked.
    std::string DumpJson(Clock::time_point now, bool withPort);

private:
    struct Timed {
        Clock::time_point at;
        std::string bytes;
    };

    // The delay of the next reply, counting down a "delay MS N".
    std::chrono::milliseconds ReplyDelay();
    void ApplyPressure(Clock::time_point now, bool withNoise);

    DeviceModel model_;
    SerialLine line_;
    FrameLog& log_;
    PressureSource pressure_;
    RequestParser parser_;
    bool split_ = false;
    std::chrono::milliseconds delay_{0};
    int delayedReplies_ = -1;    // replies the delay still applies to; -1 for all of them
    std::deque<Timed> received_; // complete requests, due when their last byte is in
};

// Shared by the command parsers of the simulator.
bool ParseSwitch(const std::string& text, bool* value);
