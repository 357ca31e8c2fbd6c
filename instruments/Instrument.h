// A reference instrument on its own serial port, driven by its profile on the event loop: it
// never waits in place. Commands that get no reply are written at once; queries (identify, read)
// go one at a time, each with the profile's reply time-out. Any fault (no reply, an unreadable
// reply, the port lost) ends in failed(), after which the instrument only still tries stop.
#pragma once

#include "InstrumentProfile.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

class TVaComm;

class Instrument : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 500;

    explicit Instrument(const InstrumentProfile& profile, QObject* parent = nullptr);
    ~Instrument() override;

    const InstrumentProfile& Profile() const { return profile_; }

    // Opens "COMn" (or a device path) alone and sends the setup; false with a reason.
    bool Open(const QString& portName, QString* error);
    void Close();
    bool IsOpen() const;

    // Answered by identified(); with no identify command, by an empty identity.
    void Identify();
    // For a profile that can set: the set command for kPa, then start or stop.
    void SetPoint(double kPa);
    void Start();
    // Sent even after a failure, as long as the port is open: it leaves the bench safe.
    void Stop();
    // One read now and every kPollIntervalMs after, each answered by reading().
    void StartPolling();
    void StopPolling();

signals:
    void identified(const QString& identity);
    void reading(double kPa);
    void failed(const QString& reason);

private:
    enum class Query { Identify, Read };

    void Send(const QString& command);
    void Ask(Query query);
    void AskNext();
    void OnRxFlag();
    void OnLine(const QByteArray& line);
    void OnTimeout();
    void OnLineError();
    void Fail(const QString& reason);
    QString QueryCommand(Query query) const;

    InstrumentProfile profile_;
    TVaComm* comm_;
    QString portName_;
    QTimer pollTimer_;
    QTimer replyTimer_;
    QList<Query> queries_; // the first is on the line once replyTimer_ runs
    QByteArray received_;
    bool failed_ = false;
};
