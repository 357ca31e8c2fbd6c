/*
 * Opens a pseudo-terminal pair and keeps the slave open itself. It watches the slave path with
 * inotify to count other processes' opens and closes, and publishes or removes a symlink name for
 * the slave. Open calls Close first, so it can be repeated. Close returns every descriptor, the
 * count and the path to the not-open state.
 */
#include "PseudoTerminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

bool PseudoTerminal::Open(int baud, std::string* error) {
    Close();
    // Non-blocking, so reading the master returns at once when nothing is waiting.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) {
        *error = SystemError("posix_openpt");
        return false;
    }
    const char* name = nullptr;
    // grantpt and unlockpt must succeed before the slave can be opened. ptsname returns static
    // storage, so its text is copied into slavePath_ right away.
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || !(name = ptsname(master_))) {
        *error = SystemError("pseudo-terminal set-up");
        Close();
        return false;
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        *error = SystemError(name);
        Close();
        return false;
    }
    // Raw, so that CR reaches the client unchanged and nothing is echoed by the line discipline.
    termios tio{};
    // If the settings cannot be read, the slave keeps its defaults and Open still succeeds.
    if (tcgetattr(slave_, &tio) == 0) {
        cfmakeraw(&tio);
        // Any speed other than 9600 falls back to 1200.
        const speed_t speed = baud == 9600 ? B9600 : B1200;
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        tcsetattr(slave_, TCSANOW, &tio);
    }
    // The watch is added after slave_ is opened, so the simulator's own open is not counted. A
    // failed watch is not an error: watch_ stays -1, and hasClient then always reports a client.
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ >= 0 && inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE) < 0) {
        ::close(watch_);
        watch_ = -1;
    }
    return true;
}

void PseudoTerminal::Close() {
    // watch_ is closed before slave_, so the simulator's own close never reaches the count.
    for (int* fd : {&watch_, &slave_, &master_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    clients_ = 0;
    slavePath_.clear();
}

void PseudoTerminal::TakeClientEvents() {
    if (watch_ < 0)
        return;
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    bool closed = false;
    // The watch is non-blocking, so this drains every pending event and stops when read has
    // nothing left.
    while ((n = ::read(watch_, buf, sizeof buf)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
            if (event->mask & IN_OPEN)
                ++clients_;
            if (event->mask & IN_CLOSE) {
                clients_ = clients_ > 0 ? clients_ - 1 : 0;
                closed = true;
            }
            // Events vary in length: the fixed header plus len bytes of name.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    // The flush happens only when a close brought the count to zero, not when the count was
    // already zero.
    if (closed && clients_ == 0)
        tcflush(slave_, TCIFLUSH);
}

bool PublishLink(const std::string& link, const std::string& target, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(link).parent_path(), ec);
    if (ec) {
        *error = fs::path(link).parent_path().string() + ": " + ec.message();
        return false;
    }
    // made aside and renamed over, so a reader never finds the name missing or half made
    const std::string temporary = link + ".new" + std::to_string(getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), link.c_str()) != 0) {
        *error = SystemError(link.c_str());
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void RemoveLink(const std::string& link, const std::string& target) {
    std::error_code ec;
    // The link is removed only if it is still ours, so a name republished by another simulator
    // survives.
    if (std::filesystem::read_symlink(link, ec).string() == target && !ec)
        ::unlink(link.c_str());
}
