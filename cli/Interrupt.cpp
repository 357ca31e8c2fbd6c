#include "Interrupt.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_requested = 0;
int g_pipe[2] = {-1, -1};

void OnSignal(int) {
    g_requested = 1;
    const char byte = 'x';
    // Nothing to do about a full pipe: one byte already waiting is enough to wake the loop.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
}

} // namespace

Interrupt& Interrupt::Instance() {
    static Interrupt instance;
    return instance;
}

void Interrupt::Install() {
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &Interrupt::Drain);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // The first signal asks for an orderly end; the handler then reverts, so a second one kills.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupt::Requested() {
    return g_requested != 0;
}

void Interrupt::Drain() {
    char bytes[16];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    emit Arrived();
}

bool Interrupt::Pause(int ms) {
    if (Requested())
        return false;
    if (ms > 0) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        connect(&Instance(), &Interrupt::Arrived, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !Requested();
}
