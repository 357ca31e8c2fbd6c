#include "Interrupt.h"

#include "Output.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_held = 0;
int g_pipe[2] = {-1, -1};

void OnSignal(int signal) {
    if (g_signal != 0 && g_held == 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    if (g_signal == 0)
        g_signal = signal;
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
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupt::Requested() {
    return g_signal != 0;
}

ExitCode Interrupt::Code() {
    return g_signal == SIGTERM ? ExitCode::Terminated : ExitCode::Interrupted;
}

Failure Interrupt::Failed(const QString& text) {
    return {Code(), text};
}

void Interrupt::Drain() {
    char bytes[16];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (Held() && !told_) {
        told_ = true;
        PrintErr(QStringLiteral("vesk-cli: %1\n").arg(note_));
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

void Interrupt::Hold(const QString& note) {
    Instance().note_ = note;
    g_held = 1;
}

void Interrupt::Release() {
    g_held = 0;
}

bool Interrupt::Held() {
    return g_held != 0;
}
