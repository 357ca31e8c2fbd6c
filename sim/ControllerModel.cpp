/*
 * Simulates a pressure controller that takes SCPI-style text lines. Handle trims a line, splits it
 * into an upper-cased header and a value, and passes queries to Query and settings to Set. Every
 * failure goes into a capped error queue that SYST:ERR? drains oldest first. Advance must run
 * before the set-point or output changes, so the lag up to that moment still follows the old
 * target; Pressure adds a linear drift on top, and Sample adds Gaussian noise.
 */
#include "ControllerModel.h"

#include "Json.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace {

constexpr const char* kIdentity = "vesk-sim,pressure controller,0,1.0";
// Error stops queueing once 16 entries wait; later errors are lost until SYST:ERR? removes one.
constexpr std::size_t kMaxErrors = 16;

// Strips spaces, tabs and CR from both ends; a line made only of those gives an empty string.
std::string Trim(const std::string& text) {
    const std::size_t from = text.find_first_not_of(" \t\r");
    if (from == std::string::npos)
        return {};
    return text.substr(from, text.find_last_not_of(" \t\r") - from + 1);
}

std::string Upper(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The whole text must be one finite number: "12.5" passes, while "12.5kPa", "inf" and an empty
// string fail.
bool ParseKpa(const std::string& text, double* value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size() &&
           std::isfinite(*value);
}

std::string Fixed(double value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4);
    return std::string(buf, r.ptr);
}

double Seconds(ControllerModel::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

ControllerModel::ControllerModel(double tau, double noise, Clock::time_point start)
    : tau_(tau), noise_(noise), at_(start), driftSince_(start) {}

// First-order approach to the target. With regulated 0, target 1000, tau 2 and 2 s elapsed, 1000 -
// 1000*e^-1 gives about 632.1 kPa. A now no later than at_ changes nothing, so the model's time
// never runs backwards.
void ControllerModel::Advance(Clock::time_point now) {
    if (now <= at_)
        return;
    // with the output off the manifold vents to the atmosphere, at the same pace
    const double target = output_ ? setpoint_ : 0.0;
    regulated_ =
        tau_ > 0.0 ? target + (regulated_ - target) * std::exp(-Seconds(now - at_) / tau_) : target;
    at_ = now;
}

double ControllerModel::Pressure(Clock::time_point now) {
    Advance(now);
    // Drift grows linearly from driftSince_ and is clamped at zero before it: 0.5 kPa/s for 10 s
    // adds 5 kPa.
    return regulated_ + drift_ * Seconds(std::max(now - driftSince_, Clock::duration::zero()));
}

double ControllerModel::Sample(Clock::time_point now) {
    const double p = Pressure(now);
    return noise_ > 0.0 ? p + std::normal_distribution<double>(0.0, noise_)(rng_) : p;
}

// Restarting driftSince_ drops the creep built up so far, so the pressure falls back to the
// regulated value and creeps again from now at the new rate.
void ControllerModel::SetDrift(double kpaPerSecond, Clock::time_point now) {
    drift_ = kpaPerSecond;
    driftSince_ = now;
}

// Unlike SOUR:PRES, this also switches the output on.
void ControllerModel::SetByHand(double kPa, Clock::time_point now) {
    Advance(now);
    setpoint_ = kPa;
    output_ = true;
}

void ControllerModel::Error(int code, const char* text) {
    // a full queue keeps its oldest errors, as SCPI instruments do
    if (errors_.size() < kMaxErrors)
        errors_.push_back(std::to_string(code) + ",\"" + text + "\"");
}

// Example: ":sour:pres 1000" gives header SOUR:PRES and value 1000. A header ending in ? is a
// query and must have no value; any other header must have one.
std::string ControllerModel::Handle(const std::string& line, Clock::time_point now) {
    const std::string text = Trim(line);
    if (text.empty())
        return {};
    const std::size_t space = text.find_first_of(" \t");
    std::string header = Upper(text.substr(0, space));
    const std::string value = space == std::string::npos ? std::string() : Trim(text.substr(space));
    // The text is trimmed and non-empty, so header has at least one character here; only a lone
    // colon leaves it empty below.
    if (header.front() == ':')
        header.erase(0, 1);
    if (header.empty()) {
        Error(-113, "Undefined header");
        return {};
    }
    if (header.back() == '?') {
        if (!value.empty()) {
            Error(-108, "Parameter not allowed");
            return {};
        }
        return Query(header, now);
    }
    if (value.empty()) {
        Error(-109, "Missing parameter");
        return {};
    }
    Set(header, value, now);
    return {};
}

std::string ControllerModel::Query(const std::string& header, Clock::time_point now) {
    if (header == "*IDN?")
        return kIdentity;
    if (header == "SENS:PRES?")
        return ":SENS:PRES " + Fixed(Sample(now));
    if (header == "SOUR:PRES?")
        return ":SOUR:PRES " + Fixed(setpoint_);
    if (header == "OUTP:STAT?")
        return std::string(":OUTP:STAT ") + (output_ ? "ON" : "OFF");
    if (header == "UNIT:PRES?")
        return ":UNIT:PRES KPA";
    // Errors come back oldest first, each as code,"text", such as -113,"Undefined header".
    if (header == "SYST:ERR?") {
        if (errors_.empty())
            return "0,\"No error\"";
        const std::string error = errors_.front();
        errors_.pop_front();
        return error;
    }
    Error(-113, "Undefined header");
    return {};
}

void ControllerModel::Set(const std::string& header, const std::string& value,
                          Clock::time_point now) {
    const std::string word = Upper(value);
    // Only KPA is accepted, and it changes nothing because the model works in kPa throughout.
    if (header == "UNIT:PRES") {
        if (word != "KPA")
            Error(-224, "Illegal parameter value");
        return;
    }
    if (header == "SOUR:PRES") {
        double kpa = 0.0;
        if (!ParseKpa(value, &kpa)) {
            Error(-104, "Data type error");
            return;
        }
        // Advance comes before the new set-point so that the lag up to now still heads for the old
        // one.
        Advance(now);
        setpoint_ = kpa;
        return;
    }
    if (header == "OUTP:STAT") {
        if (word != "ON" && word != "OFF" && word != "1" && word != "0") {
            Error(-224, "Illegal parameter value");
            return;
        }
        Advance(now);
        output_ = word == "ON" || word == "1";
        return;
    }
    Error(-113, "Undefined header");
}

std::string ControllerModel::DumpFields(Clock::time_point now) {
    return "\"setpoint\":" + JsonNumber(setpoint_) + ",\"output\":" + JsonBool(output_) +
           ",\"pressure\":" + JsonNumber(Pressure(now)) + ",\"drift\":" + JsonNumber(drift_) +
           ",\"tau\":" + JsonNumber(tau_) + ",\"noise\":" + JsonNumber(noise_) +
           ",\"errors\":" + std::to_string(errors_.size());
}
