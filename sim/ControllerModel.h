// A pressure controller as seen from its line: SCPI-style commands, one per line, and an output
// pressure that follows the set-point with a first-order lag. Plain C++, like the device model.
#pragma once

#include <chrono>
#include <deque>
#include <random>
#include <string>

class ControllerModel {
public:
    using Clock = std::chrono::steady_clock;

    // tau: seconds of the lag (0: at once); noise: standard deviation in kPa of every reading.
    ControllerModel(double tau, double noise, Clock::time_point start);

    // Carries out one line (without its line end); the reply line, or empty for none.
    std::string Handle(const std::string& line, Clock::time_point now);

    // The output pressure in kPa: without noise, and as a sensor on the manifold reads it.
    double Pressure(Clock::time_point now);
    double Sample(Clock::time_point now);

    // From now on the output creeps at this many kPa a second; 0 ends the creep.
    void SetDrift(double kpaPerSecond, Clock::time_point now);
    // The set-point and the output switched on at the controller itself, as by hand.
    void SetByHand(double kPa, Clock::time_point now);
    void Seed(unsigned seed) { rng_.seed(seed); }

    // The fields of the dump line, without braces: "setpoint":..,"output":..,...
    std::string DumpFields(Clock::time_point now);

private:
    void Advance(Clock::time_point now);
    void Error(int code, const char* text);
    std::string Query(const std::string& header, Clock::time_point now);
    void Set(const std::string& header, const std::string& value, Clock::time_point now);

    double tau_;
    double noise_;
    double setpoint_ = 0.0;
    bool output_ = false;
    double regulated_ = 0.0; // where the regulation has brought the output
    Clock::time_point at_;   // the moment regulated_ holds for
    double drift_ = 0.0;
    Clock::time_point driftSince_;
    std::deque<std::string> errors_;
    std::mt19937 rng_{1u};
};
