#include "SerialLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

SerialLine::SerialLine(std::string port, std::string linkPath, int baud, bool paced)
    : port_(std::move(port)), linkPath_(std::move(linkPath)), baud_(baud), paced_(paced),
      byteTime_(std::chrono::nanoseconds(10'000'000'000LL / baud)) {}

bool SerialLine::Plug() {
    std::string error;
    if (!pty_.Open(baud_, &error) || !PublishLink(linkPath_, pty_.slavePath(), &error)) {
        std::fprintf(stderr, "vesk-sim: %s\n", error.c_str());
        pty_.Close();
        return false;
    }
    publishedTarget_ = pty_.slavePath();
    std::printf("%s -> %s\n", port_.c_str(), publishedTarget_.c_str());
    std::fflush(stdout);
    return true;
}

void SerialLine::Unplug() {
    if (!publishedTarget_.empty())
        RemoveLink(linkPath_, publishedTarget_);
    publishedTarget_.clear();
    pty_.Close();
    outgoing_.clear();
}

std::string SerialLine::Read() {
    char buf[4096];
    const ssize_t n = ::read(pty_.masterFd(), buf, sizeof buf);
    if (n >= 0)
        return std::string(buf, std::size_t(n));
    if (errno != EAGAIN && errno != EINTR) {
        // not expected while we hold the slave; stop polling a dead line rather than spin
        std::fprintf(stderr, "vesk-sim: %s: pseudo-terminal failed\n", port_.c_str());
        Unplug();
    }
    return {};
}

SerialLine::Clock::time_point SerialLine::ReceivedAt(Clock::time_point now) {
    if (!paced_)
        return now;
    rxLineFree_ = std::max(rxLineFree_, now) + byteTime_;
    return rxLineFree_;
}

void SerialLine::Send(Clock::time_point notBefore, const std::string& bytes) {
    if (!paced_) {
        outgoing_.push_back({notBefore, bytes});
        return;
    }
    // a byte leaves when its last bit is on the line
    for (char c : bytes) {
        txLineFree_ = std::max(txLineFree_, notBefore) + byteTime_;
        outgoing_.push_back({txLineFree_, std::string(1, c)});
    }
}

std::optional<SerialLine::Clock::time_point> SerialLine::NextWrite() const {
    if (outgoing_.empty())
        return std::nullopt;
    return outgoing_.front().at;
}

void SerialLine::WriteDue(Clock::time_point now) {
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
