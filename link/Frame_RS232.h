// The device link: one serial port, the request engine with its time-out and repeats, the reply
// parser and the typed requests of the transducer's vocabulary.
#pragma once

#include "Protocol.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QTimer;
class TVaComm;

// result 0 and the reply, or -1 with address and status 255 and no payload when repeats ran out.
// A nonzero return closes the port.
using ReplyHandler = std::function<int(int result, int address, int status, const char* payload)>;

class TFrame__RS232 : public QObject {
    Q_OBJECT
public:
    explicit TFrame__RS232(QObject* parent = nullptr);
    ~TFrame__RS232() override;

    int SetPort(int portNumber, int baudRate, int timeoutMs, int repeats);
    int SetPortByName(const QString& portName, int baudRate, int timeoutMs, int repeats);
    int EnsureOpen();
    int CloseLink();
    // Safe on any thread: they keep no state of the link.
    static bool PortAvailable(int portNumber);
    static int ListPorts(QStringList& list);

    int Init(int bufferSize, ReplyHandler handler);
    int SendCommand(int address, const char* body);
    int SendFrame(const std::uint8_t* bytes, int length);
    int ParseReplyByte(std::uint8_t byte);

    int ReadParam(int address, int parameter);
    int WriteParam(int address, int parameter, const char* valueText);
    int WriteParamValue(int address, int parameter, std::int32_t value, int byteCount);
    int WriteParamBytes(int address, int parameter, const void* data, int byteCount);

    TVaComm* VaComm1 = nullptr;
    QTimer* TimerTimeout = nullptr;

    int repeatCount() const { return repeatCount_; }
    int repeatsLeft() const { return repeatsLeft_; }

    void VaComm1RxFlag();
    void TimerTimeoutTimer();

    // A request is on the line and its reply or no-reply report has not been handed over yet.
    bool Outstanding() const { return outstanding_; }

private:
    // WriteBuf, with a failure of the serial component shown by the default error display.
    int WriteToPort(const std::uint8_t* bytes, int length);
    // Opens the port; false with the reason when it cannot be opened.
    bool OpenPort(QString* failure);
    // The kept frame onto the line, into a clean receiver.
    int Transmit();
    void DeliverReply();
    // Replies that may still come are awaited and thrown away before the next send goes out.
    void HoldSends(bool endsAtReply, int forMs);
    // The request on the line is no longer waited for, but its reply may still come.
    void AbandonOutstanding();
    void DrainHeld(const QByteArray& received);
    void ReleaseHeldSend();
    void ReportNoReply();
    void VaComm1LineError();
    // The port closes; a request it had on the line may still be answered after a re-open.
    void ClosePort();
    // Forgets the exchange in progress and any held send.
    void EndExchange();
    int QuietInterval() const;

    int bufferSize_ = 0;
    int repeatsLeft_ = 0;
    int repeatCount_ = 0;
    std::vector<std::uint8_t> transmit_;
    int lastFrameLength_ = 0;
    std::vector<std::uint8_t> receiveCopy_;
    RxFrame rx_;
    ReplyHandler handler_;

    bool outstanding_ = false;
    // Counts frames put on the line, so a receive event knows when its handler sent.
    unsigned sends_ = 0;
    // Sends wait while holding_; the kept frame goes out when it ends, if sendHeld_.
    QTimer* QuietTimer = nullptr;
    bool holding_ = false;
    bool sendHeld_ = false;
    // The hold waits for the reply of an abandoned request sent once, and ends when it came.
    bool holdEndsAtReply_ = false;
    QElapsedTimer holdClock_;
    // Since the last frame went out, and since the line last carried anything either way.
    QElapsedTimer lastSend_;
    QElapsedTimer lastActivity_;
};
