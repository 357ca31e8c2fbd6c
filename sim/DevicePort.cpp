/*
 * DevicePort ties one DeviceModel to one SerialLine. ReadLine runs the line's bytes through the
 * RequestParser and queues each completed frame with the time its last byte counts as received.
 * HandleDue answers the queued frames whose time has come: it logs each request and reply, sends
 * any echo at once, and sends the reply after the configured delay, either whole or in timed
 * pieces. NextDue gives the caller the earliest moment anything is due. Command applies stdin
 * commands to the model's faults and state, or to this port's own delay and split settings.
 */
#include "DevicePort.h"

#include <charconv>

namespace {

// Split replies leave in pieces this long, this far apart.
constexpr std::size_t kSplitPiece = 4;
constexpr std::chrono::milliseconds kSplitPause{20};
constexpr int kTransducerBaud = 1200;

// The whole text must be consumed, so "12x" is rejected even though a number was read from it.
template <typename T> bool ParseNumber(const std::string& text, T* value) {
    if (text.empty())
        return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

} // namespace

// Only the exact lowercase words are accepted. On any other word *value is left as it was, so a
// bad "silent maybe" keeps the current fault setting.
bool ParseSwitch(const std::string& text, bool* value) {
    if (text != "on" && text != "off")
        return false;
    *value = text == "on";
    return true;
}

// The line always runs at the transducer's 1200 baud. lineRate is only passed on to SerialLine.
DevicePort::DevicePort(DeviceModel model, std::string port, std::string linkPath, bool lineRate,
                       FrameLog& log)
    : model_(std::move(model)),
      line_(std::move(port), std::move(linkPath), kTransducerBaud, lineRate), log_(log) {}

// Resetting the parser and clearing the queue makes half-received frames and unanswered requests
// go with the line.
void DevicePort::Unplug() {
    line_.Unplug();
    parser_.Reset();
    received_.clear();
}

void DevicePort::ReadLine(Clock::time_point now) {
    // Each byte gets its own receive time. A frame is queued with the time of its CR, so it
    // becomes due only when it would have fully arrived.
    for (char c : line_.Read()) {
        const Clock::time_point due = line_.ReceivedAt(now);
        if (parser_.Push(std::uint8_t(c)))
            received_.push_back({due, parser_.frame()});
    }
}

void DevicePort::ApplyPressure(Clock::time_point now, bool withNoise) {
    if (pressure_)
        model_.state.pressure = pressure_(now, withNoise);
}

void DevicePort::HandleDue(Clock::time_point now) {
    while (!received_.empty() && received_.front().at <= now) {
        // The pressure is refreshed with noise before each request, so every reply reflects the
        // pressure at the moment it is answered.
        ApplyPressure(now, true);
        const Exchange ex = model_.Handle(received_.front().bytes);
        received_.pop_front();
        // The request is logged even when the model stays quiet (silent, drop), so the log shows
        // what arrived.
        log_.Write(line_.port(), '>', FrameText(ex.request));
        if (!ex.echo.empty())
            line_.Send(now, ex.echo);
        if (ex.reply.empty())
            continue;
        log_.Write(line_.port(), '<', FrameText(ex.reply));
        // ReplyDelay is reached only for replies that are actually sent, so a "delay MS N" counts
        // sent replies, not requests.
        const Clock::time_point start = now + ReplyDelay();
        if (!split_) {
            line_.Send(start, ex.reply);
            continue;
        }
        // A 13-byte reply leaves as pieces of 4, 4, 4 and 1 bytes at start, +20, +40 and +60 ms.
        for (std::size_t at = 0, k = 0; at < ex.reply.size(); at += kSplitPiece, ++k)
            line_.Send(start + k * kSplitPause, ex.reply.substr(at, kSplitPiece));
    }
}

// The result is the earlier of the line's next pending write and the front request. It is empty
// when neither exists.
std::optional<DevicePort::Clock::time_point> DevicePort::NextDue() const {
    std::optional<Clock::time_point> next = line_.NextWrite();
    if (!received_.empty() && (!next || received_.front().at < *next))
        next = received_.front().at;
    return next;
}

// -1 is never counted down, so the delay stays in force for good. With "delay 500 2", two replies
// wait 500 ms and later ones go at once.
std::chrono::milliseconds DevicePort::ReplyDelay() {
    if (delayedReplies_ == 0)
        return std::chrono::milliseconds(0);
    if (delayedReplies_ > 0)
        --delayedReplies_;
    return delay_;
}

std::string DevicePort::DumpJson(Clock::time_point now, bool withPort) {
    // Applied without noise, so a dump shows the steady pressure.
    ApplyPressure(now, false);
    const std::string json = model_.DumpJson();
    if (!withPort)
        return json;
    // The model's leading '{' is dropped and the port key is put in its place.
    return "{\"port\":\"" + line_.port() + "\"," + json.substr(1);
}

CommandResult DevicePort::Command(const std::vector<std::string>& words) {
    // An empty line is Unknown and more than three words is BadArgument. ok starts false whenever
    // a third word is present, so only delay accepts one. "unplug x" and "replug x" fall through
    // to Unknown.
    if (words.empty() || words.size() > 3)
        return words.empty() ? CommandResult::Unknown : CommandResult::BadArgument;
    const std::string& name = words[0];
    const std::string arg = words.size() > 1 ? words[1] : std::string();
    const std::string extra = words.size() > 2 ? words[2] : std::string();
    bool ok = extra.empty();
    Faults& f = model_.faults;
    int number = 0;
    double value = 0.0;
    if (name == "unplug" && arg.empty()) {
        Unplug();
    } else if (name == "replug" && arg.empty()) {
        // The port side is cleared first, then the model loses its access grant, then the line
        // comes back.
        Unplug();
        model_.Replug();
        line_.Plug();
    } else if (name == "pressure") {
        // While a source drives the pressure, ApplyPressure would overwrite a manual value before
        // the next reply.
        if (pressure_)
            return CommandResult::Refused;
        ok = ok && ParseNumber(arg, &value);
        if (ok)
            model_.state.pressure = value;
    } else if (name == "silent") {
        ok = ok && ParseSwitch(arg, &f.silent);
    } else if (name == "echo") {
        ok = ok && ParseSwitch(arg, &f.echo);
    } else if (name == "forget") {
        ok = ok && ParseSwitch(arg, &f.forgetRows);
    } else if (name == "delay") {
        // "delay MS" holds every reply back; "delay MS N" only the next N
        int count = -1;
        // The count defaults to -1, meaning every reply.
        ok = ParseNumber(arg, &number) && number >= 0 &&
             (extra.empty() || (ParseNumber(extra, &count) && count >= 0));
        if (ok) {
            delay_ = std::chrono::milliseconds(number);
            delayedReplies_ = count;
        }
    } else if (name == "split") {
        ok = ok && ParseSwitch(arg, &split_);
    } else if (name == "drop" || name == "corrupt") {
        // 0 turns the fault off.
        ok = ok && ParseNumber(arg, &number) && number >= 0;
        if (ok && name == "drop")
            f.drop = number;
        else if (ok)
            f.corrupt = number;
    } else if (name == "status") {
        // A status from the command is always 0..255. The model's "off" value of -1 cannot be set
        // from here.
        ok = ok && ParseNumber(arg, &number) && number >= 0 && number <= 255;
        if (ok)
            f.status = number;
    } else if (name == "type") {
        ok = ok && ParseNumber(arg, &number) && (number == 43 || number == 13);
        if (ok)
            model_.state.type = number;
    } else {
        return CommandResult::Unknown;
    }
    return ok ? CommandResult::Done : CommandResult::BadArgument;
}
