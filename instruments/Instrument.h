// A reference instrument on its own serial port, driven by its profile on the event loop: it
// never waits in place. Commands that get no reply are written at once; queries (identify, read,
// the output state) go one at a time, each with the profile's reply time-out. Any fault (no
// reply, an unreadable reply, the port lost) ends in failed(), after which the instrument is only
// made safe.
#pragma once

#include "InstrumentProfile.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <optional>

class TVaComm;

class Instrument : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 500;
    // Attempts at stopping the output and seeing it stopped before the end gives up.
    static constexpr int kSafeAttempts = 3;
    // Without an output query, how long one attempt watches the pressure fall.
    static constexpr int kFallWatchMs = 2000;

    explicit Instrument(const InstrumentProfile& profile, QObject* parent = nullptr);
    // Sends stop (and vent) once more when the output may still be on.
    ~Instrument() override;

    const InstrumentProfile& Profile() const { return profile_; }

    // Opens "COMn" (or a device path) alone; false with a reason. Nothing is sent yet.
    bool Open(const QString& portName, QString* error);
    void Close();
    bool IsOpen() const;

    // Asks the identity, then sends the setup; answered by identified() (an empty identity
    // without an identify command) or failed().
    void Identify();
    // For a profile that can set: the set command for kPa, then start or stop.
    void SetPoint(double kPa);
    void Start();
    // Sent even after a failure, as long as the port is open: stop, then vent.
    void Stop();
    // Something was sent that may have switched the output on, and no end confirmed it off.
    bool Driven() const { return driven_; }
    // One read now (unless one is on the line) and every kPollIntervalMs after, each answered by
    // reading().
    void StartPolling();
    void StopPolling();

    // Ends a run that drove the output: stop and vent are sent, then the output query must
    // answer off, or without one the pressure must fall by more than restKpa (or lie within
    // restKpa of zero); each attempt that cannot see it sends them again, the port opened anew
    // when it was lost. Answered by madeSafe() within kSafeAttempts bounded attempts.
    void MakeSafe(double restKpa);

signals:
    void identified(const QString& identity);
    void reading(double kPa);
    void failed(const QString& reason);
    // confirmed false: the output may still be on; detail says what was last seen.
    void madeSafe(bool confirmed, const QString& detail);

private:
    enum class Query { Identify, Read, Output };

    bool OpenPort(QString* error);
    void Send(const QString& command);
    void WriteNow(const QString& command);
    void Ask(Query query);
    void AskNext();
    void OnRxFlag();
    void OnLine(const QByteArray& line);
    void OnTimeout();
    void OnLineError();
    void Fail(const QString& reason);
    QString QueryCommand(Query query) const;

    void SafeAttempt();
    void OnSafeLine(Query query, const QByteArray& line);
    void AttemptFailed(const QString& reason);
    void Safe(bool confirmed, const QString& detail);
    int AttemptBoundMs() const;

    InstrumentProfile profile_;
    TVaComm* comm_;
    QString portName_;
    QTimer pollTimer_;
    QTimer replyTimer_;
    QList<Query> queries_; // the first is on the line once replyTimer_ runs
    QByteArray received_;
    bool failed_ = false;
    bool driven_ = false;

    bool safing_ = false;
    int attempt_ = 0;
    double restKpa_ = 0.0;
    std::optional<double> fallFrom_; // the first pressure read after this attempt's stop
    QString lastSeen_;
    QTimer attemptTimer_;
    QTimer readAgainTimer_;
};
