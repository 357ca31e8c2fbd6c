// The serial component of the device link: one QSerialPort with the line settings, the queued
// write, the read of whatever has arrived and the receive-flag event raised when a CR (or another
// chosen event character) is waiting.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <functional>

class TVaComm : public QObject {
    Q_OBJECT
public:
    enum TBaudrate {
        br110,
        br300,
        br600,
        br1200,
        br2400,
        br4800,
        br9600,
        br14400,
        br19200,
        br38400,
        br56000,
        br57600,
        br115200,
        brUser,
    };

    static constexpr char EventChar = '\r';
    static constexpr int OutputQueueSize = 2048;

    explicit TVaComm(QObject* parent = nullptr);
    ~TVaComm() override;

    bool Active() const;
    // Opens DeviceName ("\\.\COMn" goes through PortNames); throws std::runtime_error on failure.
    void Open();
    // Harmless when already closed.
    void Close();

    // The settings below take effect at the next Open.
    int PortNum() const { return portNum_; }
    void SetPortNum(int portNum) { portNum_ = portNum; }
    QString DeviceName() const { return deviceName_; }
    void SetDeviceName(const QString& name) { deviceName_ = name; }
    TBaudrate Baudrate() const { return baudrate_; }
    void SetBaudrate(TBaudrate baudrate) { baudrate_ = baudrate; }
    int UserBaudrate() const { return userBaudrate_; }
    void SetUserBaudrate(int rate) { userBaudrate_ = rate; }
    // The rate the line runs at: UserBaudrate for brUser, else the named rate.
    int EffectiveBaudrate() const;

    // Queues count bytes and returns count; 0 when the port is closed. Throws
    // std::runtime_error when the output queue would exceed OutputQueueSize.
    int WriteBuf(const void* bytes, int count);
    // Everything that has arrived, possibly nothing; never waits.
    QByteArray ReadText();
    // Throws away what has arrived and not been read, in the driver too.
    void ClearInput();
    // Takes in what the driver holds now and raises the receive-flag event at once if the event
    // character is waiting, for a caller whose event loop may have been held up.
    void CheckInput();
    // Hands what is queued to the driver now, without waiting for the line: what is written
    // just before the program ends still goes out.
    void Flush();

    // The character whose arrival raises OnRxFlag; EventChar unless set.
    void SetEventChar(char c) { eventChar_ = c; }

    // Raised on the GUI thread while the port is open and a CR is waiting to be read. Never
    // re-entered: what arrives while it runs raises it again right after it returns.
    std::function<void()> OnRxFlag;

signals:
    // Every line error the port reports while open; the first one has already closed it.
    void LineError(int error);

private:
    void OnPortError(QSerialPort::SerialPortError error);
    void ScheduleRxFlag();
    void RaiseRxFlag();
    bool EventCharWaiting() const;

    QSerialPort* port_;
    int portNum_ = 0;
    QString deviceName_;
    TBaudrate baudrate_ = br9600;
    int userBaudrate_ = 9600;
    char eventChar_ = EventChar;
    bool opening_ = false;
    bool failed_ = false;
    bool rxScheduled_ = false;
    bool inRxFlag_ = false;
    bool rxMissed_ = false;
};
