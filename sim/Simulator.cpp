#include "Simulator.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace {

// 1200 baud, 10 bits a byte (start, 8 data, stop).
constexpr std::chrono::nanoseconds kByteTime{8333333};
// Split replies leave in pieces this long, this far apart.
constexpr std::size_t kSplitPiece = 4;
constexpr std::chrono::milliseconds kSplitPause{20};

template <typename T> bool ParseNumber(const std::string& text, T* value) {
    if (text.empty())
        return false;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool ParseSwitch(const std::string& text, bool* value) {
    if (text != "on" && text != "off")
        return false;
    *value = text == "on";
    return true;
}

} // namespace

Simulator::Simulator(DeviceModel& model, SimOptions options)
    : model_(model), options_(std::move(options)) {
    if (!options_.logPath.empty()) {
        log_ = std::fopen(options_.logPath.c_str(), "w");
        if (!log_)
            std::fprintf(stderr, "vesk-sim: cannot write the log %s\n", options_.logPath.c_str());
    }
}

Simulator::~Simulator() {
    Unplug();
    if (log_)
        std::fclose(log_);
}

bool Simulator::Plug() {
    std::string error;
    if (!pty_.Open(&error) || !PublishLink(options_.linkPath, pty_.slavePath(), &error)) {
        std::fprintf(stderr, "vesk-sim: %s\n", error.c_str());
        pty_.Close();
        return false;
    }
    publishedTarget_ = pty_.slavePath();
    std::printf("%s -> %s\n", options_.port.c_str(), publishedTarget_.c_str());
    std::fflush(stdout);
    return true;
}

void Simulator::Unplug() {
    if (!publishedTarget_.empty())
        RemoveLink(options_.linkPath, publishedTarget_);
    publishedTarget_.clear();
    pty_.Close();
    parser_.Reset();
    received_.clear();
    outgoing_.clear();
}

int Simulator::Run(int stopFd) {
    if (!Plug())
        return 1;
    for (;;) {
        pollfd fds[4];
        nfds_t count = 0;
        auto watch = [&](int fd) {
            if (fd < 0)
                return -1;
            fds[count] = {fd, POLLIN, 0};
            return int(count++);
        };
        const int stopAt = watch(stopFd);
        const int stdinAt = watch(stdinOpen_ ? STDIN_FILENO : -1);
        const int clientsAt = watch(pty_.watchFd());
        const int masterAt = watch(pty_.masterFd());

        // sleep until the next request falls due or the next reply byte may leave
        std::optional<Clock::time_point> next;
        if (!received_.empty())
            next = received_.front().at;
        if (!outgoing_.empty())
            next = next ? std::min(*next, outgoing_.front().at) : outgoing_.front().at;
        timespec wait{};
        timespec* timeout = nullptr;
        if (next) {
            const auto left = std::max(*next - Clock::now(), Clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = time_t(ns / 1000000000);
            wait.tv_nsec = long(ns % 1000000000);
            timeout = &wait;
        }
        if (ppoll(fds, count, timeout, nullptr) < 0 && errno != EINTR) {
            std::perror("vesk-sim: poll");
            return 1;
        }
        const Clock::time_point now = Clock::now();
        auto ready = [&](int at) { return at >= 0 && fds[at].revents != 0; };

        if (ready(stopAt))
            break;
        // commands typed before a request apply to it; a replug changes the descriptors, so
        // poll again before touching the line
        if (ready(stdinAt)) {
            if (!ReadStdin())
                break;
            continue;
        }
        // open and close events before data: a new client must not get what its predecessor left
        if (ready(clientsAt))
            pty_.TakeClientEvents();
        if (ready(masterAt))
            ReadPort(now);
        HandleDue(now);
        WriteDue(now);
    }
    Unplug();
    return 0;
}

bool Simulator::ReadStdin() {
    char buf[1024];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        // end of input is no reason to stop: scripts start us with stdin closed
        if (n == 0 || (errno != EINTR && errno != EAGAIN))
            stdinOpen_ = false;
        return true;
    }
    stdinBuffer_.append(buf, std::size_t(n));
    std::size_t eol;
    while ((eol = stdinBuffer_.find('\n')) != std::string::npos) {
        const std::string line = stdinBuffer_.substr(0, eol);
        stdinBuffer_.erase(0, eol + 1);
        if (!Command(line))
            return false;
    }
    return true;
}

void Simulator::ReadPort(Clock::time_point now) {
    char buf[4096];
    const ssize_t n = ::read(pty_.masterFd(), buf, sizeof buf);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return;
        // not expected while we hold the slave; stop polling a dead line rather than spin
        std::perror("vesk-sim: pseudo-terminal");
        Unplug();
        return;
    }
    for (ssize_t i = 0; i < n; ++i) {
        Clock::time_point due = now;
        if (options_.lineRate) {
            // each byte takes its time on the line, after the one before it
            rxLineFree_ = std::max(rxLineFree_, now) + kByteTime;
            due = rxLineFree_;
        }
        if (parser_.Push(std::uint8_t(buf[i])))
            received_.push_back({due, parser_.frame()});
    }
}

void Simulator::HandleDue(Clock::time_point now) {
    while (!received_.empty() && received_.front().at <= now) {
        const Exchange ex = model_.Handle(received_.front().bytes);
        received_.pop_front();
        Log('>', ex.request);
        if (!ex.echo.empty())
            Send(now, ex.echo);
        if (ex.reply.empty())
            continue;
        Log('<', ex.reply);
        const Clock::time_point start = now + ReplyDelay();
        if (!split_) {
            Send(start, ex.reply);
            continue;
        }
        for (std::size_t at = 0, k = 0; at < ex.reply.size(); at += kSplitPiece, ++k)
            Send(start + k * kSplitPause, ex.reply.substr(at, kSplitPiece));
    }
}

std::chrono::milliseconds Simulator::ReplyDelay() {
    if (delayedReplies_ == 0)
        return std::chrono::milliseconds(0);
    if (delayedReplies_ > 0)
        --delayedReplies_;
    return delay_;
}

void Simulator::Send(Clock::time_point notBefore, const std::string& bytes) {
    if (!options_.lineRate) {
        outgoing_.push_back({notBefore, bytes});
        return;
    }
    // a byte leaves when its last bit is on the line
    for (char c : bytes) {
        txLineFree_ = std::max(txLineFree_, notBefore) + kByteTime;
        outgoing_.push_back({txLineFree_, std::string(1, c)});
    }
}

void Simulator::WriteDue(Clock::time_point now) {
    // in order: a delayed reply holds back what was queued after it
    std::string out;
    while (!outgoing_.empty() && outgoing_.front().at <= now) {
        out += outgoing_.front().bytes;
        outgoing_.pop_front();
    }
    // with nobody listening the bytes are lost, as on a real line; a client opening the port
    // later must not read them as the answer to its own request
    if (out.empty() || !pty_.isOpen() || !pty_.hasClient())
        return;
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        const ssize_t n = ::write(pty_.masterFd(), p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= std::size_t(n);
    }
}

void Simulator::Log(char direction, const std::string& frame) {
    if (!log_)
        return;
    std::fprintf(log_, "%c %s\n", direction, FrameText(frame).c_str());
    std::fflush(log_);
}

bool Simulator::Command(const std::string& line) {
    std::istringstream in(line);
    std::string name, arg, extra;
    in >> name >> arg >> extra;
    if (name.empty())
        return true;
    bool ok = extra.empty();
    Faults& f = model_.faults;
    int number = 0;
    double value = 0.0;
    if (name == "quit" && arg.empty()) {
        return false;
    } else if (name == "dump" && arg.empty()) {
        std::printf("%s\n", model_.DumpJson().c_str());
        std::fflush(stdout);
    } else if (name == "unplug" && arg.empty()) {
        Unplug();
    } else if (name == "replug" && arg.empty()) {
        Unplug();
        model_.Replug();
        Plug();
    } else if (name == "pressure") {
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
        ok = ParseNumber(arg, &number) && number >= 0 &&
             (extra.empty() || (ParseNumber(extra, &count) && count >= 0));
        if (ok) {
            delay_ = std::chrono::milliseconds(number);
            delayedReplies_ = count;
        }
    } else if (name == "split") {
        ok = ok && ParseSwitch(arg, &split_);
    } else if (name == "drop" || name == "corrupt") {
        ok = ok && ParseNumber(arg, &number) && number >= 0;
        if (ok && name == "drop")
            f.drop = number;
        else if (ok)
            f.corrupt = number;
    } else if (name == "status") {
        ok = ok && ParseNumber(arg, &number) && number >= 0 && number <= 255;
        if (ok)
            f.status = number;
    } else if (name == "type") {
        ok = ok && ParseNumber(arg, &number) && (number == 43 || number == 13);
        if (ok)
            model_.state.type = number;
    } else {
        std::fprintf(stderr, "vesk-sim: unknown command: %s\n", line.c_str());
        return true;
    }
    if (!ok)
        std::fprintf(stderr, "vesk-sim: bad argument: %s\n", line.c_str());
    return true;
}
