// The transducer as seen from its serial line: answers request frames from its parameter
// catalogue, checks access and bounds, and computes its reading from the applied pressure.
// Plain C++, so tests can feed it bytes in-process.
#pragma once

#include "RequestParser.h"

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using CoefRow = std::array<float, 6>;
using CoefTable = std::array<CoefRow, 10>;

// Kilopascals per unit for unit codes 0..7; 0 for any other code.
float UnitFactor(int unit);

struct DeviceState {
    int type = 43;
    int address = 241;
    std::int32_t serial = 12345;
    std::string version = "1.05";
    float rangeLow = 0.0f; // kPa
    float rangeHigh = 2500.0f;
    int unit = 1;
    int averaging = 1;
    int decimals = 3;
    int unitLang = 1;
    int buzzer = 100;
    CoefTable coef{{{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}}}; // the table in effect
    // What the sensor sees: applied pressure (kPa), its gain and offset, the temperature
    // deviation, and uniform noise of +-noise kPa on the result.
    double pressure = 0.0;
    double gain = 0.0;
    double offset = 0.0;
    double temp = 0.0;
    double noise = 0.0;
};

// Line and device faults, set by the simulator's commands.
struct Faults {
    bool silent = false;     // no replies at all
    int drop = 0;            // ignore the next N requests
    int corrupt = 0;         // spoil the checksum of the next N replies
    int status = -1;         // answer the next request with this status instead
    bool echo = false;       // send each request back before the reply, as some converters do
    bool forgetRows = false; // acknowledge calibration row writes without storing them
};

struct Exchange {
    std::string request; // as received, start byte and CR included
    std::string echo;    // to send back before the reply
    std::string reply;   // the reply frame, empty when the device stays quiet
};

class DeviceModel {
public:
    DeviceState state;
    Faults faults;

    // Takes received bytes and answers every request frame they complete.
    std::vector<Exchange> Feed(const std::string& bytes);
    // Answers one complete request frame.
    Exchange Handle(const std::string& frame);

    // The pressure the device computes now, in kPa and in its unit; with or without noise.
    float PressureKpa(bool withNoise);
    float Reading(bool withNoise);

    bool pending() const { return pending_; }
    int commits() const { return commits_; }
    bool accessGranted() const { return access_; }

    // A new line: access must be granted again, a half-received frame is lost.
    void Replug();
    void Seed(unsigned seed) { rng_.seed(seed); }

    // One line of JSON with the parameters and the table in effect.
    std::string DumpJson();

private:
    std::string Answer(const std::string& body);
    std::string ReadParameter(int parameter);
    std::string WriteParameter(int parameter, const std::string& value);
    std::string Commit();
    std::string FormatValue();

    RequestParser parser_;
    bool access_ = false;
    bool pending_ = false;
    CoefTable pendingCoef_{};
    int commits_ = 0;
    std::mt19937 rng_{1u};
};

// The frame without its start byte and CR, as the log shows it.
std::string FrameText(const std::string& frame);
