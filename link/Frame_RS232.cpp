#include "Frame_RS232.h"

#include "Dialogs.h"
#include "PortNames.h"
#include "TVaComm.h"

#include <QByteArray>
#include <QSerialPort>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

TFrame__RS232::TFrame__RS232(QObject* parent) : QObject(parent) {
    VaComm1 = new TVaComm(this);
    VaComm1->OnRxFlag = [this] { VaComm1RxFlag(); };

    TimerTimeout = new QTimer(this);
    TimerTimeout->setInterval(500);
    connect(TimerTimeout, &QTimer::timeout, this, &TFrame__RS232::TimerTimeoutTimer);

    QuietTimer = new QTimer(this);
    QuietTimer->setSingleShot(true);
    connect(QuietTimer, &QTimer::timeout, this, &TFrame__RS232::ReleaseHeldSend);
    connect(VaComm1, &TVaComm::LineError, this, &TFrame__RS232::VaComm1LineError);
}

TFrame__RS232::~TFrame__RS232() {
    TimerTimeout->stop();
    VaComm1->Close();
}

int TFrame__RS232::SetPort(int portNumber, int baudRate, int timeoutMs, int repeats) {
    if (portNumber <= 0 || portNumber > 255)
        return -1;
    // Another port's device cannot answer what was asked on this one.
    if (portNumber != VaComm1->PortNum())
        EndExchange();
    if (VaComm1->Active()) {
        ClosePort();
        // Lets an adapter settle before it is opened again.
        QThread::msleep(200);
    }
    VaComm1->SetPortNum(portNumber);
    VaComm1->SetDeviceName(QStringLiteral("\\\\.\\COM%1").arg(portNumber));
    VaComm1->SetBaudrate(TVaComm::brUser);
    VaComm1->SetUserBaudrate(baudRate);
    TimerTimeout->setInterval(timeoutMs);
    repeatCount_ = repeats;
    repeatsLeft_ = repeats;
    return 0;
}

int TFrame__RS232::SetPortByName(const QString& portName, int baudRate, int timeoutMs,
                                 int repeats) {
    // "COM%d": the letters, then one decimal number as %d takes it (blanks and a sign allowed,
    // anything after the digits ignored).
    const QByteArray name = portName.toUtf8();
    if (!name.startsWith("COM"))
        return -1;
    const char* digits = name.constData() + 3;
    char* end = nullptr;
    const long number = std::strtol(digits, &end, 10);
    if (end == digits)
        return -1;
    const int port = int(std::clamp(number, -1L, 256L));
    return SetPort(port, baudRate, timeoutMs, repeats);
}

int TFrame__RS232::EnsureOpen() {
    QString failure;
    if (OpenPort(&failure))
        return 0;
    Dialogs::ErrorBox(failure, QStringLiteral("Ошибка"));
    return -1;
}

bool TFrame__RS232::OpenPort(QString* failure) {
    if (VaComm1->Active())
        return true;
    // A port lost to a line error may still await its deferred close and hold its lock.
    ClosePort();
    if (!PortAvailable(VaComm1->PortNum())) {
        *failure = QStringLiteral("Порт недоступен!");
        return false;
    }
    try {
        VaComm1->Open();
    } catch (const std::exception&) {
        *failure = QStringLiteral("Невозможно открыть порт!");
        return false;
    }
    return true;
}

int TFrame__RS232::CloseLink() {
    // Whoever closes has given up on the send it left waiting, not on the device's reply.
    sendHeld_ = false;
    ClosePort();
    return 0;
}

void TFrame__RS232::ClosePort() {
    // Closing our end does not stop the device: what it was asked it may still answer.
    if (outstanding_)
        AbandonOutstanding();
    VaComm1->Close();
}

bool TFrame__RS232::PortAvailable(int portNumber) {
    if (portNumber <= 0)
        return false;
    const QString path = PortNames::CanonicalPortPath(portNumber);
    if (path.isEmpty())
        return false;
    // The same exclusive open as the real one (lock file and TIOCEXCL), undone at once; a port
    // this link holds fails it too.
    QSerialPort probe(path);
    if (!probe.open(QIODevice::ReadWrite))
        return false;
    probe.close();
    return true;
}

int TFrame__RS232::ListPorts(QStringList& list) {
    list.clear();
    // Only numbers with a device node or link behind them can open; trying the other numbers
    // would only cost start-up time.
    for (int port : PortNames::ExistingPorts()) {
        if (PortAvailable(port))
            list << QStringLiteral("COM%1").arg(port);
    }
    return int(list.size());
}

int TFrame__RS232::Init(int bufferSize, ReplyHandler handler) {
    if (bufferSize <= 0)
        return -1;
    try {
        transmit_.assign(std::size_t(bufferSize), 0);
        receiveCopy_.assign(std::size_t(bufferSize), 0);
        rx_ = RxFrame(std::size_t(bufferSize));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    bufferSize_ = bufferSize;
    lastFrameLength_ = 0;
    EndExchange();
    handler_ = nullptr;
    if (!handler)
        return -1;
    handler_ = std::move(handler);
    return 0;
}

int TFrame__RS232::SendCommand(int address, const char* body) {
    if (bufferSize_ == 0 || !body)
        return -1;
    // BuildFrame writes nothing when the frame would not fit, so the kept frame survives.
    const int length = BuildFrame(':', address, body, transmit_.data(), transmit_.size());
    if (length < 0)
        return -1;
    lastFrameLength_ = length;
    return SendFrame(transmit_.data(), lastFrameLength_);
}

int TFrame__RS232::WriteToPort(const std::uint8_t* bytes, int length) {
    try {
        return VaComm1->WriteBuf(bytes, length);
    } catch (const std::exception& e) {
        Dialogs::ShowError(QString::fromUtf8(e.what()));
        return -1;
    }
}

int TFrame__RS232::SendFrame(const std::uint8_t* bytes, int length) {
    if (length <= 0 || length > bufferSize_)
        return -1;
    if (bytes != transmit_.data())
        std::memmove(transmit_.data(), bytes, std::size_t(length));
    lastFrameLength_ = length;
    // Another chain took over: its request goes out once the line is free, and the reply to
    // the abandoned one must not be taken for its own.
    if (outstanding_)
        AbandonOutstanding();
    if (!VaComm1->Active() && EnsureOpen() != 0)
        return -1;
    if (holding_) {
        // The newest request replaces one that was already waiting.
        sendHeld_ = true;
        return 0;
    }
    return Transmit();
}

int TFrame__RS232::Transmit() {
    // Whatever arrived before this request cannot be its reply.
    VaComm1->ClearInput();
    rx_.state = 0;
    if (WriteToPort(transmit_.data(), lastFrameLength_) != lastFrameLength_)
        return -1;
    ++sends_;
    lastSend_.start();
    lastActivity_.start();
    outstanding_ = true;
    repeatsLeft_ = repeatCount_;
    TimerTimeout->stop();
    TimerTimeout->start();
    return 0;
}

int TFrame__RS232::QuietInterval() const {
    // Replies to consecutive sends of one request come a time-out apart: wait a margin longer.
    return TimerTimeout->interval() * 3 / 2;
}

void TFrame__RS232::HoldSends(bool endsAtReply, int forMs) {
    holding_ = true;
    holdEndsAtReply_ = endsAtReply;
    holdClock_.start();
    QuietTimer->start(std::max(forMs, 0));
}

void TFrame__RS232::AbandonOutstanding() {
    TimerTimeout->stop();
    outstanding_ = false;
    // Sent once, it is answered once, within a time-out of going out; a repeated one may be
    // answered twice, so only a quiet line tells that it is over.
    if (repeatsLeft_ == repeatCount_)
        HoldSends(true, TimerTimeout->interval() - int(lastSend_.elapsed()));
    else
        HoldSends(false, QuietInterval() - int(lastActivity_.elapsed()));
}

void TFrame__RS232::DrainHeld(const QByteArray& received) {
    for (const char byte : received) {
        if (ParseReplyByte(std::uint8_t(byte)) != 0 && holdEndsAtReply_) {
            // The abandoned request had gone out once: its one reply is in and thrown away.
            ReleaseHeldSend();
            return;
        }
    }
    // Quiet means quiet since the last bytes; a line that never stops talking is given up on
    // after as long as the request's repeats would take.
    if (holdClock_.elapsed() < qint64(repeatCount_ + 1) * TimerTimeout->interval())
        QuietTimer->start(QuietInterval());
}

void TFrame__RS232::ReleaseHeldSend() {
    QuietTimer->stop();
    holding_ = false;
    holdEndsAtReply_ = false;
    if (!sendHeld_)
        return;
    sendHeld_ = false;
    // The caller was told the request went out; a frame that cannot go out ends as one that
    // got no reply, so the chain still hears about it.
    QString failure;
    if (!OpenPort(&failure)) {
        ReportNoReply();
        return;
    }
    if (Transmit() != 0) {
        outstanding_ = true;
        repeatsLeft_ = 0;
        TimerTimeout->start();
    }
}

void TFrame__RS232::EndExchange() {
    outstanding_ = false;
    holding_ = false;
    sendHeld_ = false;
    holdEndsAtReply_ = false;
    if (QuietTimer)
        QuietTimer->stop();
    rx_.state = 0;
}

int TFrame__RS232::ParseReplyByte(std::uint8_t byte) {
    return ::ParseReplyByte(rx_, byte);
}

void TFrame__RS232::VaComm1RxFlag() {
    const QByteArray received = VaComm1->ReadText();
    if (bufferSize_ == 0)
        return;
    const int count = std::min(int(received.size()), bufferSize_);
    if (count > 0)
        lastActivity_.start();
    if (holding_) {
        DrainHeld(received.left(count));
        return;
    }
    std::memcpy(receiveCopy_.data(), received.constData(), std::size_t(count));
    for (int i = 0; i < count; ++i) {
        if (ParseReplyByte(receiveCopy_[std::size_t(i)]) == 0)
            continue;
        // Nothing asked for it: a late reply to a request already given up on.
        if (!outstanding_)
            continue;
        const unsigned sendsBefore = sends_;
        DeliverReply();
        // The rest of this read came before the next request went out, or may be a second
        // reply to a repeated one: none of it answers what is outstanding now.
        if (sends_ != sendsBefore || holding_ || !VaComm1->Active())
            return;
    }
}

void TFrame__RS232::DeliverReply() {
    TimerTimeout->stop();
    outstanding_ = false;
    // The reply may answer the first send, and the repeat still be answered too.
    if (repeatsLeft_ < repeatCount_)
        HoldSends(false, QuietInterval());
    if (!handler_)
        return;
    if (handler_(0, rx_.address, rx_.status, rx_.text()) != 0)
        CloseLink();
}

void TFrame__RS232::TimerTimeoutTimer() {
    // A reply that came while the event loop was held up (a box shown by a handler) is in the
    // serial component already: it answers the request, no repeat does.
    const unsigned sendsBefore = sends_;
    VaComm1->CheckInput();
    if (!outstanding_ || sends_ != sendsBefore) {
        if (!outstanding_)
            TimerTimeout->stop();
        return;
    }
    const int taken = repeatsLeft_--;
    if (taken != 0) {
        WriteToPort(transmit_.data(), lastFrameLength_);
        lastSend_.start();
        lastActivity_.start();
        return;
    }
    TimerTimeout->stop();
    outstanding_ = false;
    // A device that answers very late still answers: the next send on this port waits for it.
    HoldSends(false, QuietInterval());
    ReportNoReply();
}

void TFrame__RS232::ReportNoReply() {
    if (handler_ && handler_(-1, 255, 255, nullptr) != 0)
        CloseLink();
}

void TFrame__RS232::VaComm1LineError() {
    // A lost port cannot take the waiting send; the release reports it from the event loop,
    // never from inside the serial component's own notification.
    if (holding_ && sendHeld_)
        QuietTimer->start(0);
}

int TFrame__RS232::ReadParam(int address, int parameter) {
    const std::string body = ReadBody(parameter);
    if (body.empty())
        return -1;
    return SendCommand(address, body.c_str());
}

int TFrame__RS232::WriteParam(int address, int parameter, const char* valueText) {
    if (!valueText)
        return -1;
    const std::string body = WriteBody(parameter, valueText);
    if (body.empty())
        return -1;
    return SendCommand(address, body.c_str());
}

int TFrame__RS232::WriteParamValue(int address, int parameter, std::int32_t value, int byteCount) {
    if (byteCount < 0 || byteCount > int(sizeof value))
        return -1;
    std::uint8_t bytes[sizeof value];
    for (std::size_t i = 0; i < sizeof value; ++i)
        bytes[i] = std::uint8_t(std::uint32_t(value) >> (8 * i));
    return WriteParamBytes(address, parameter, bytes, byteCount);
}

int TFrame__RS232::WriteParamBytes(int address, int parameter, const void* data, int byteCount) {
    if (byteCount < 0 || 2 * std::size_t(byteCount) + 1 > kHexBuffer || (byteCount > 0 && !data))
        return -1;
    char hex[kHexBuffer] = {};
    BytesToHex(hex, static_cast<const std::uint8_t*>(data), std::size_t(byteCount));
    return WriteParam(address, parameter, hex);
}
