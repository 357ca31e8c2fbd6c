#include "TVaComm.h"

#include "PortNames.h"

#include <QMetaObject>

#include <stdexcept>

namespace {

std::runtime_error Failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

} // namespace

TVaComm::TVaComm(QObject* parent) : QObject(parent), port_(new QSerialPort(this)) {
    connect(port_, &QSerialPort::readyRead, this, &TVaComm::ScheduleRxFlag);
    connect(port_, &QSerialPort::errorOccurred, this, &TVaComm::OnPortError);
}

TVaComm::~TVaComm() {
    Close();
}

bool TVaComm::Active() const {
    return port_->isOpen() && !failed_;
}

int TVaComm::EffectiveBaudrate() const {
    static const int rates[] = {110,   300,   600,   1200,  2400,  4800,  9600,
                                14400, 19200, 38400, 56000, 57600, 115200};
    return baudrate_ == brUser ? userBaudrate_ : rates[baudrate_];
}

void TVaComm::Open() {
    if (Active())
        return;
    Close();
    const QString path = PortNames::ResolveDeviceName(deviceName_);
    if (path.isEmpty())
        throw Failure(QStringLiteral("Устройство %1 не найдено").arg(deviceName_));

    // A pseudo-terminal refuses data-bit and parity changes once open, so all of it goes first.
    port_->setPortName(path);
    port_->setBaudRate(EffectiveBaudrate());
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);

    opening_ = true;
    if (!port_->open(QIODevice::ReadWrite)) {
        opening_ = false;
        const QString reason = port_->errorString();
        port_->clearError();
        throw Failure(QStringLiteral("%1: %2").arg(path, reason));
    }
    // Modem lines exist only on real adapters; a pseudo-terminal refuses them, which is fine.
    port_->setDataTerminalReady(false);
    port_->setRequestToSend(true);
    port_->clearError();
    opening_ = false;
    failed_ = false;
}

void TVaComm::Close() {
    if (port_->isOpen())
        port_->close();
    port_->clearError();
    failed_ = false;
}

int TVaComm::WriteBuf(const void* bytes, int count) {
    if (!Active() || count <= 0)
        return 0;
    if (port_->bytesToWrite() + count > OutputQueueSize)
        throw Failure(QStringLiteral("Переполнение очереди передачи порта %1").arg(deviceName_));
    const qint64 written = port_->write(static_cast<const char*>(bytes), count);
    return written > 0 ? int(written) : 0;
}

QByteArray TVaComm::ReadText() {
    return Active() ? port_->readAll() : QByteArray();
}

void TVaComm::ClearInput() {
    if (Active())
        port_->clear(QSerialPort::Input);
}

void TVaComm::CheckInput() {
    if (!Active())
        return;
    // A zero wait only reads what the driver already has; it reports a time-out when that is
    // nothing, which is no line error.
    if (!port_->waitForReadyRead(0))
        port_->clearError();
    RaiseRxFlag();
}

void TVaComm::Flush() {
    if (Active())
        port_->flush();
}

void TVaComm::OnPortError(QSerialPort::SerialPortError error) {
    if (opening_ || !port_->isOpen())
        return;
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::UnknownError:
        break;
    default:
        return;
    }
    emit LineError(int(error));
    if (failed_)
        return;
    // A pulled adapter makes Qt 6.4 report ReadError in a tight loop while the port stays open,
    // so the first error ends it. The close waits for the next pass of the event loop: this
    // runs inside QSerialPort's own notification, which must not lose its device underneath.
    failed_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (failed_)
                Close();
        },
        Qt::QueuedConnection);
}

void TVaComm::ScheduleRxFlag() {
    // The event runs from the event loop, never inside QSerialPort's readyRead, so a handler
    // may close or reopen the port.
    if (rxScheduled_)
        return;
    rxScheduled_ = true;
    QMetaObject::invokeMethod(this, &TVaComm::RaiseRxFlag, Qt::QueuedConnection);
}

bool TVaComm::EventCharWaiting() const {
    const qint64 waiting = port_->bytesAvailable();
    return waiting > 0 && port_->peek(waiting).contains(eventChar_);
}

void TVaComm::RaiseRxFlag() {
    rxScheduled_ = false;
    if (inRxFlag_) {
        // The handler is still running, e.g. behind a modal box: look again when it returns.
        rxMissed_ = true;
        return;
    }
    if (!Active() || !OnRxFlag || !EventCharWaiting())
        return;

    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(inRxFlag_);
    rxMissed_ = false;
    OnRxFlag();
    if (rxMissed_ && Active() && EventCharWaiting())
        ScheduleRxFlag();
    rxMissed_ = false;
}
