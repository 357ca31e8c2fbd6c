// The simulator program: serves one or several transducers, and optionally a pressure
// controller, each on its own pseudo-terminal published as a COM link; takes commands on
// standard input and paces the lines when asked. Everything runs on one poll loop.
#pragma once

#include "ControllerPort.h"
#include "DeviceModel.h"
#include "DevicePort.h"
#include "FrameLog.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SimOptions {
    std::vector<std::string> devicePorts{"COM200"};
    std::string controllerPort; // empty: no controller
    double tau = 2.0;           // seconds
    double controllerNoise = 0.0;
    std::string linkDir; // <runtime>/vesk-ports
    std::string logPath;
    bool lineRate = false;
};

class Simulator {
public:
    using Clock = SerialLine::Clock;

    // One model per port of options.devicePorts.
    Simulator(std::vector<DeviceModel> models, const SimOptions& options);

    // Serves until quit or a signal arrives on stopFd; returns the exit code.
    int Run(int stopFd);

private:
    bool ReadStdin();                      // false on quit
    bool Command(const std::string& line); // false on quit
    void DeviceCommand(const std::vector<std::string>& words, const std::string& line);
    void ControllerCommand(const std::vector<std::string>& words, const std::string& line);
    void Dump();
    std::optional<Clock::time_point> NextDue() const;
    // A lone transducer keeps the dump line it always had.
    bool bench() const { return devices_.size() > 1 || controller_ != nullptr; }

    FrameLog log_;
    std::vector<std::unique_ptr<DevicePort>> devices_;
    std::unique_ptr<ControllerPort> controller_;
    bool stdinOpen_ = true;
    std::string stdinBuffer_;
};
