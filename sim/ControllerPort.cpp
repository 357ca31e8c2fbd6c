/*
 * Connects a ControllerModel to a SerialLine. ReadLine gathers bytes into LF-ended lines, each
 * queued with the time its line end is due. HandleDue later passes due lines to the model, logs
 * both directions, and sends any reply back with LF. NextDue tells the caller when either queue
 * next needs attention, and Command handles the simulator's own commands.
 */
#include "ControllerPort.h"

#include "Json.h"

#include <charconv>
#include <cmath>

namespace {

constexpr int kControllerBaud = 9600;
// Longer lines are no command of ours; they are dropped whole.
constexpr std::size_t kMaxLine = 256;

} // namespace

ControllerPort::ControllerPort(ControllerModel model, std::string port, std::string linkPath,
                               bool lineRate, FrameLog& log)
    : model_(std::move(model)),
      line_(std::move(port), std::move(linkPath), kControllerBaud, lineRate), log_(log) {}

// Drops a half-read line and every line not yet handled, so a replug starts with empty input.
void ControllerPort::Unplug() {
    line_.Unplug();
    partial_.clear();
    overlong_ = false;
    received_.clear();
}

// A line that reaches kMaxLine characters before its LF is flagged and dropped whole when the LF
// arrives: 300 characters and then LF queue nothing, and the next line starts clean.
void ControllerPort::ReadLine(Clock::time_point now) {
    for (char c : line_.Read()) {
        const Clock::time_point due = line_.ReceivedAt(now);
        if (c != '\n') {
            overlong_ = overlong_ || partial_.size() >= kMaxLine;
            if (!overlong_)
                partial_ += c;
            continue;
        }
        if (!overlong_)
            received_.push_back({due, partial_});
        partial_.clear();
        overlong_ = false;
    }
}

void ControllerPort::HandleDue(Clock::time_point now) {
    // Lines leave in arrival order, and the log records each one even when silent_ then discards
    // it.
    while (!received_.empty() && received_.front().at <= now) {
        const std::string text = received_.front().text;
        received_.pop_front();
        log_.Write(line_.port(), '>', text);
        // a silent controller is a hung one: it takes no command either
        if (silent_)
            continue;
        const std::string reply = model_.Handle(text, now);
        if (reply.empty())
            continue;
        log_.Write(line_.port(), '<', reply);
        line_.Send(now, reply + '\n');
    }
}

// The earlier of the line's next pending write and the oldest queued line; empty when neither is
// waiting.
std::optional<ControllerPort::Clock::time_point> ControllerPort::NextDue() const {
    std::optional<Clock::time_point> next = line_.NextWrite();
    if (!received_.empty() && (!next || received_.front().at < *next))
        next = received_.front().at;
    return next;
}

// Unknown verbs give Unknown before the word count is checked, so "drift" alone is BadArgument but
// "foo 1" is Unknown.
CommandResult ControllerPort::Command(const std::vector<std::string>& words,
                                      Clock::time_point now) {
    if (words.size() == 1 && words[0] == "unplug") {
        Unplug();
        return CommandResult::Done;
    }
    if (words.size() == 1 && words[0] == "replug") {
        Unplug();
        line_.Plug();
        return CommandResult::Done;
    }
    if (words.empty() || (words[0] != "silent" && words[0] != "drift" && words[0] != "set"))
        return CommandResult::Unknown;
    if (words.size() != 2)
        return CommandResult::BadArgument;
    if (words[0] == "silent")
        return ParseSwitch(words[1], &silent_) ? CommandResult::Done : CommandResult::BadArgument;
    double number = 0.0;
    const std::string& text = words[1];
    // The number must fill the whole word and be finite; set goes to SetByHand and drift to
    // SetDrift.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), number);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(number))
        return CommandResult::BadArgument;
    if (words[0] == "set")
        model_.SetByHand(number, now);
    else
        model_.SetDrift(number, now);
    return CommandResult::Done;
}

std::string ControllerPort::DumpJson(Clock::time_point now) {
    return "{\"port\":" + JsonString(line_.port()) + "," + model_.DumpFields(now) +
           ",\"silent\":" + JsonBool(silent_) + "}";
}
