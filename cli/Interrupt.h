// SIGINT and SIGTERM as an orderly end: the signal only sets a flag and wakes the event loop, so
// that a command stops at the next exchange. A second signal ends the program at once, except
// while a hold is on: a table being written is finished first, and one line says so.
#pragma once

#include "ExitCode.h"

#include <QObject>
#include <QString>

class Interrupt : public QObject {
    Q_OBJECT
public:
    static Interrupt& Instance();
    // Installs the handlers; call once, after the application object exists.
    void Install();
    static bool Requested();
    // 143 after SIGTERM, 130 otherwise.
    static ExitCode Code();
    static Failure Failed(const QString& text = QStringLiteral("interrupted"));

    // Waits ms milliseconds in the event loop; false when an interrupt came first.
    static bool Pause(int ms);

    // While held a signal is only noted; note is what stderr says when one comes.
    static void Hold(const QString& note);
    static void Release();
    static bool Held();

signals:
    void Arrived();

private:
    Interrupt() = default;
    void Drain();

    QString note_;
    bool told_ = false;
};
