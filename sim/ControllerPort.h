// The simulated pressure controller on its own line: 9600 baud, one command a line ending in LF.
#pragma once

#include "ControllerModel.h"
#include "DevicePort.h"
#include "FrameLog.h"
#include "SerialLine.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

class ControllerPort {
public:
    using Clock = SerialLine::Clock;

    ControllerPort(ControllerModel model, std::string port, std::string linkPath, bool lineRate,
                   FrameLog& log);

    ControllerModel& model() { return model_; }
    SerialLine& line() { return line_; }

    bool Plug() { return line_.Plug(); }
    void Unplug();
    void ReadLine(Clock::time_point now);
    void HandleDue(Clock::time_point now);
    std::optional<Clock::time_point> NextDue() const;

    // "silent on", "drift 0.5", "set 1000", "unplug", "replug".
    CommandResult Command(const std::vector<std::string>& words, Clock::time_point now);
    std::string DumpJson(Clock::time_point now);

private:
    struct Timed {
        Clock::time_point at;
        std::string text;
    };

    ControllerModel model_;
    SerialLine line_;
    FrameLog& log_;
    bool silent_ = false;
    std::string partial_;
    bool overlong_ = false;
    std::deque<Timed> received_; // complete lines, due when their line end is in
};
