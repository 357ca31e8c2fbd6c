// Every way a command can be told to end (SIGINT, SIGTERM, SIGHUP, SIGQUIT, a closed standard
// output or error, an exception that reached the event loop) as one orderly end: it only sets a
// flag and wakes the event loop, so that a command stops at the next exchange and a bench is
// made safe on its way out. SIGPIPE is ignored: a closed pipe is seen as EPIPE and ends the same
// way. A second signal ends the program at once, except while a hold is on: a table being
// written is finished first, and a driven controller is stopped first; one line says so.
#pragma once

#include "ExitCode.h"
#include "RunReason.h"

#include <QObject>
#include <QString>

class Interrupt : public QObject {
    Q_OBJECT
public:
    static Interrupt& Instance();
    // Installs the handlers; call once, after the application object exists.
    void Install();
    static bool Requested();
    // 128 + the signal: 130 for SIGINT, 143 for SIGTERM, 129, 131, 141 for a closed pipe; 16
    // after an exception.
    static ExitCode Code();
    static Failure Failed(const QString& text = QStringLiteral("interrupted"));
    // Why the end was asked for, as a run records it, and in a few English words
    // ("interrupted", "hung up (SIGHUP)", ...).
    static RunReason Cause();
    static QString Reason();
    // An end asked for from inside the program: a write that found its pipe closed (SIGPIPE),
    // or an exception that reached the event loop (its text kept for the failure).
    static void Request(int signal);
    static void RequestForException(const QString& what);
    static QString ExceptionText();

    // Waits ms milliseconds in the event loop; false when an interrupt came first.
    static bool Pause(int ms);

    // While held a signal is only noted; note is what stderr says when one comes.
    static void Hold(const QString& note);
    static void Release();
    static bool Held();
    // The same for as long as a controller may be driven: a signal ends the run, which stops
    // the controller before the program ends; a second one is only noted.
    static void Guard(const QString& note);
    static void Unguard();

signals:
    void Arrived();

private:
    Interrupt() = default;
    void Drain();

    QString note_;
    QString guardNote_;
    QString exception_;
    QString what_; // the exception's own words
    bool told_ = false;
};
