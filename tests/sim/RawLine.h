// The client end of a simulator's line, opened raw with plain POSIX calls: what a program on the
// other end sees, with no serial component in between.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class RawLine {
public:
    explicit RawLine(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        termios tio{};
        if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~RawLine() { Close(); }
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool isOpen() const { return fd_ >= 0; }
    bool Write(const QByteArray& bytes) {
        return fd_ >= 0 && ::write(fd_, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // What arrives until `count` bytes `end` are in, or until waitMs has passed.
    QByteArray ReadUntil(char end, int count, int waitMs) {
        QByteArray got;
        QDeadlineTimer deadline(waitMs);
        while (fd_ >= 0 && got.count(end) < count && !deadline.hasExpired()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                break;
            char buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, n);
        }
        return got;
    }
    // A pulled adapter: the open port reports a hang-up or an error.
    bool Broken(int waitMs = 5000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return false;
        char byte;
        return (p.revents & (POLLHUP | POLLERR)) || ::read(fd_, &byte, 1) <= 0;
    }

private:
    int fd_;
};
