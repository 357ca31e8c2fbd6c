// The device link: one serial port, the request engine with its time-out and repeats, the reply
// parser and the typed requests of the transducer's vocabulary.
#pragma once

#include "Protocol.h"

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
    bool PortAvailable(int portNumber);
    int ListPorts(QStringList& list);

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

private:
    // WriteBuf, with a failure of the serial component shown by the default error display.
    int WriteToPort(const std::uint8_t* bytes, int length);

    int bufferSize_ = 0;
    int repeatsLeft_ = 0;
    int repeatCount_ = 0;
    std::vector<std::uint8_t> transmit_;
    int lastFrameLength_ = 0;
    std::vector<std::uint8_t> receiveCopy_;
    RxFrame rx_;
    ReplyHandler handler_;
};
