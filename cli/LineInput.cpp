/*
 * ReadAvailable appends whatever stdin gives to buffer_ and emits Changed. Next takes whole lines
 * from buffer_, or otherwise waits in a local event loop until Changed or Interrupt::Arrived. End
 * of input or a read error sets ended_; after that, a last line without a newline is still handed
 * out.
 */
#include "LineInput.h"

#include "Interrupt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <cerrno>
#include <termios.h>
#include <unistd.h>

LineInput& LineInput::Stdin() {
    static LineInput* input = new LineInput(QCoreApplication::instance());
    return *input;
}

LineInput::LineInput(QObject* parent)
    : QObject(parent), notifier_(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this)) {
    connect(notifier_, &QSocketNotifier::activated, this, &LineInput::ReadAvailable);
}

void LineInput::ReadAvailable() {
    char bytes[4096];
    const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    // EINTR and EAGAIN leave ended_ false and wait for the next notification.
    if (count > 0)
        buffer_.append(bytes, count);
    else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        // At the end a pipe stays readable for ever; stop listening to it.
        ended_ = true;
        notifier_->setEnabled(false);
    }
    emit Changed();
}

bool LineInput::TakeLine(QString* line) {
    qsizetype end = buffer_.indexOf('\n');
    // With buffer "a\r\nb", "a" is returned now; "b" only once ended_ is set.
    if (end < 0 && !(ended_ && !buffer_.isEmpty()))
        return false;
    if (end < 0)
        end = buffer_.size();
    QByteArray text = buffer_.left(end);
    // end + 1 also removes the newline; with no newline it reaches past the end, and
    // QByteArray::remove then clears to the end.
    buffer_.remove(0, end + 1);
    if (text.endsWith('\r'))
        text.chop(1);
    *line = QString::fromUtf8(text);
    return true;
}

LineInput::Result LineInput::Next(QString* line) {
    for (;;) {
        // The interrupt is checked before the buffer, so a line already buffered is not returned
        // after one.
        if (Interrupt::Requested())
            return Result::Interrupted;
        if (TakeLine(line))
            return Result::Line;
        if (ended_)
            return Result::End;
        QEventLoop loop;
        connect(this, &LineInput::Changed, &loop, &QEventLoop::quit);
        connect(&Interrupt::Instance(), &Interrupt::Arrived, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void LineInput::DiscardTypedAhead() {
    // From a pipe or a file this returns at once and the buffer is kept.
    if (!isatty(STDIN_FILENO))
        return;
    tcflush(STDIN_FILENO, TCIFLUSH);
    buffer_.clear();
}
