// SIGINT and SIGTERM as an orderly end: the signal only sets a flag and wakes the event loop, so
// that a command finishes the exchange in progress and then stops where it is. A second signal
// ends the program at once.
#pragma once

#include <QObject>

class Interrupt : public QObject {
    Q_OBJECT
public:
    static Interrupt& Instance();
    // Installs the handlers; call once, after the application object exists.
    void Install();
    static bool Requested();

    // Waits ms milliseconds in the event loop; false when an interrupt came first.
    static bool Pause(int ms);

signals:
    void Arrived();

private:
    Interrupt() = default;
    void Drain();
};
