// What every device command starts with: the port of the options selected, then the device asked
// for as much as the command needs.
#pragma once

#include "CommandLine.h"
#include "DeviceClient.h"
#include "DeviceRequests.h"

class Connection {
public:
    enum class Needs {
        AnyDevice,   // type, identity and settings, of whatever device answers
        Settings,    // the same, of a device that has settings and a table
        TableDevice, // only the type, of a device that has a table
    };

    explicit Connection(const CliOptions& options);

    bool Open(Needs needs, DeviceInfo* info, Failure* failure);
    DeviceRequests& Device() { return device_; }
    QString PortName() const { return client_.PortName(); }

private:
    const CliOptions& options_;
    DeviceClient client_;
    DeviceRequests device_;
};
