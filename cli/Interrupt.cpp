/*
 * Signal handlers and in-program requests record one cause in g_signal, keeping the first, and
 * write a byte to a non-blocking pipe. A QSocketNotifier on the pipe's read end calls Drain in the
 * event loop, which empties the pipe and emits Arrived, so waits such as Pause end. g_held and
 * g_guarded decide whether a second signal ends the process at once or is only noted. Code, Failed
 * and Cause map the recorded value to the exit code, failure text and run reason.
 */
#include "Interrupt.h"

#include "Output.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Not a signal: the end an exception asked for.
constexpr int kException = -1;

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_held = 0;
volatile std::sig_atomic_t g_guarded = 0;
int g_pipe[2] = {-1, -1};

void Wake() {
    const char byte = 'x';
    // Nothing to do about a full pipe: one byte already waiting is enough to wake the loop.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
}

// A later signal with neither hold nor guard restores the default action and raises the signal
// again, ending the process. Otherwise the first signal is recorded and every signal wakes the
// loop.
void OnSignal(int signal) {
    if (g_signal != 0 && g_held == 0 && g_guarded == 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    if (g_signal == 0)
        g_signal = signal;
    Wake();
}

} // namespace

Interrupt& Interrupt::Instance() {
    static Interrupt instance;
    return instance;
}

void Interrupt::Install() {
    // A second Install, or a failed pipe2, returns without installing any handler.
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &Interrupt::Drain);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
    // A closed pipe must not kill the program with a controller still on: writes get EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

bool Interrupt::Requested() {
    return g_signal != 0;
}

ExitCode Interrupt::Code() {
    if (g_signal == kException)
        return ExitCode::InternalError;
    // SIGINT (2) gives 130 and SIGTERM (15) gives 143; a g_signal of 0 also gives Interrupted.
    return g_signal > 0 ? ExitCode(128 + g_signal) : ExitCode::Interrupted;
}

Failure Interrupt::Failed(const QString& text) {
    if (g_signal == kException)
        return {Code(), Instance().exception_};
    return {Code(), text};
}

RunReason Interrupt::Cause() {
    switch (g_signal) {
    case kException:
        return RunReason::WithText(RunReason::Kind::InternalError, Instance().what_);
    case SIGTERM:
        return RunReason::WithText(RunReason::Kind::Interrupted, QStringLiteral("SIGTERM"));
    case SIGHUP:
        return RunReason::WithText(RunReason::Kind::Interrupted, QStringLiteral("SIGHUP"));
    case SIGQUIT:
        return RunReason::WithText(RunReason::Kind::Interrupted, QStringLiteral("SIGQUIT"));
    case SIGPIPE:
        return RunReason::Of(RunReason::Kind::OutputClosed);
    default:
        break;
    }
    return RunReason::Of(RunReason::Kind::Interrupted);
}

QString Interrupt::Reason() {
    return Cause().English();
}

void Interrupt::Request(int signal) {
    // The first request wins: a later one, or one after a signal, changes nothing.
    if (g_signal != 0)
        return;
    g_signal = signal;
    if (g_pipe[1] >= 0)
        Wake();
}

void Interrupt::RequestForException(const QString& what) {
    // The exception text is kept only when nothing was recorded yet, so it matches the cause
    // Request keeps.
    if (g_signal == 0) {
        Instance().what_ = what;
        Instance().exception_ = QStringLiteral("internal error: ") + what;
    }
    Request(kException);
}

QString Interrupt::ExceptionText() {
    return Instance().exception_;
}

void Interrupt::Drain() {
    char bytes[16];
    // The pipe is non-blocking, so the loop ends once it is empty, clearing the bytes of several
    // signals at once.
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    // told_ is never reset, so the note is printed at most once per process.
    if ((Held() || g_guarded != 0) && !told_) {
        told_ = true;
        PrintErr(QStringLiteral("vesk-cli: %1\n").arg(Held() ? note_ : guardNote_));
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
    // Checked again after the wait, so an interrupt that ended the wait gives false.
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

void Interrupt::Guard(const QString& note) {
    Instance().guardNote_ = note;
    g_guarded = 1;
}

void Interrupt::Unguard() {
    g_guarded = 0;
}
