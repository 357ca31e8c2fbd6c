// One request at a time over the workstation's own link: each call sends a request and waits in
// a local event loop until the link hands over its reply or reports that none came, a signal
// comes (unless held), or a safety bound passes. Pairing replies with requests, repeats and
// time-outs stay the link's business.
#pragma once

#include "ExitCode.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class TFrame__RS232;

class DeviceClient {
public:
    DeviceClient();
    ~DeviceClient();
    DeviceClient(const DeviceClient&) = delete;
    DeviceClient& operator=(const DeviceClient&) = delete;

    // The port by its COM name, at 1200 baud; a name that is not "COMn" is a usage error.
    bool SelectPort(const QString& name, int timeoutMs, int repeats, Failure* failure);
    QString PortName() const { return portName_; }

    // Sends through send (a typed request of the link) and waits. true for a data reply or a
    // status reply with code 0; the reply's address and data text are kept below.
    bool Exchange(const std::function<int(TFrame__RS232&)>& send, Failure* failure);
    int ReplyAddress() const { return replyAddress_; }
    const QByteArray& ReplyText() const { return replyText_; }

    void Close();

private:
    bool Send(const std::function<int(TFrame__RS232&)>& send, Failure* failure);
    bool Wait(Failure* failure);
    int OnReply(int result, int address, int status, const char* payload);

    std::unique_ptr<TFrame__RS232> link_;
    QString portName_;
    int safetyBoundMs_ = 10000;
    bool waiting_ = false;
    int result_ = 0;
    int status_ = 0;
    int replyAddress_ = 0;
    QByteArray replyText_;
    std::function<void()> wake_;
};
