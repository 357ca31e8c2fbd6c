#include "Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The first reason standard output could not be written; empty while every write went out.
QString g_outError;

bool Write(std::FILE* stream, const QByteArray& bytes) {
    errno = 0;
    const bool written = std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream) ==
                             std::size_t(bytes.size()) &&
                         std::fflush(stream) == 0;
    if (!written)
        std::clearerr(stream);
    return written;
}

void WriteOut(const QByteArray& bytes) {
    if (!g_outError.isEmpty())
        return;
    if (!Write(stdout, bytes))
        g_outError = QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO));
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
           !Fail(failure, ExitCode::FileError,
                 QStringLiteral("standard output cannot be written: ") + g_outError);
}

void PrintErr(const QString& text) {
    Write(stderr, text.toUtf8());
}
