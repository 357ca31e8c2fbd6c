// The conversations vesk-cli holds with a transducer, in the workstation's order of requests:
// the type, the identity and settings read, the coefficient table, readings, and the table write.
#pragma once

#include "CoefTable.h"
#include "DeviceInfo.h"
#include "ExitCode.h"

#include <QByteArray>

#include <functional>

class DeviceClient;

// Commands that need a table or settings refuse a measurement-only device.
bool RequireSettings(const DeviceInfo& info, Failure* failure);

class DeviceRequests {
public:
    // address -1: ask address 0 for the type and go on with the address that replied.
    DeviceRequests(DeviceClient& client, int address);

    // The type; info->type and info->address. An unknown type is a failure.
    bool Identify(DeviceInfo* info, Failure* failure);
    // Identify, then for a device with settings the access code and the identity and settings.
    bool ReadInfo(DeviceInfo* info, Failure* failure);
    bool ReadTable(CoefTable* table, Failure* failure);
    // One measured value as the device writes it (command 1).
    bool ReadValueText(QByteArray* text, Failure* failure);
    // One sample of the current pressure in the device's unit, as calibration samples it.
    bool ReadSample(float* value, Failure* failure);
    // The calibration write, step by step as the window writes it; starting is called before
    // each step. On failure failedStep is the step that got no good reply.
    bool WriteTable(const CoefTable& table, int buzzer, const std::function<void(int)>& starting,
                    int* failedStep, Failure* failure);

private:
    bool Read(int parameter, QByteArray* payload, Failure* failure);
    bool ReadByte(int parameter, int* value, Failure* failure);
    bool ReadBytes(int parameter, int count, std::uint8_t* out, Failure* failure);
    bool WriteAccess(Failure* failure);
    bool Undecodable(int parameter, const QByteArray& payload, Failure* failure) const;

    DeviceClient& client_;
    int address_;
};
