#include "Output.h"

#include "Interrupt.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// The first reason standard output could not be written; empty while every write went out.
QString g_outError;
bool g_outClosed = false;

// A closed pipe (SIGPIPE is ignored) ends the command as the signal would have, through the
// orderly end.
bool Write(std::FILE* stream, const QByteArray& bytes) {
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream) ==
                             std::size_t(bytes.size()) &&
                         std::fflush(stream) == 0;
    if (!written) {
        std::clearerr(stream);
        if (errno == EPIPE)
            Interrupt::Request(SIGPIPE);
    }
    return written;
}

void WriteOut(const QByteArray& bytes) {
    if (!g_outError.isEmpty())
        return;
    if (!Write(stdout, bytes)) {
        g_outClosed = errno == EPIPE;
        g_outError = QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO));
    }
}

} // namespace

void PrintOut(const QString& text) {
    WriteOut(text.toUtf8());
}

void PrintJson(const QJsonObject& object) {
    WriteOut(JsonText(object));
}

bool OutputLost(Failure* failure) {
    return !g_outError.isEmpty() &&
           !Fail(failure, g_outClosed ? ExitCode::PipeClosed : ExitCode::FileError,
                 QStringLiteral("standard output cannot be written: ") + g_outError);
}

void PrintErr(const QString& text) {
    Write(stderr, text.toUtf8());
}
