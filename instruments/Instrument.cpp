#include "Instrument.h"

#include "PortNames.h"
#include "ReplyParser.h"
#include "TVaComm.h"

#include <QMetaObject>

#include <stdexcept>

Instrument::Instrument(const InstrumentProfile& profile, QObject* parent)
    : QObject(parent), profile_(profile), comm_(new TVaComm(this)) {
    comm_->SetEventChar(profile_.lineEnd.back());
    comm_->OnRxFlag = [this] { OnRxFlag(); };
    connect(comm_, &TVaComm::LineError, this, &Instrument::OnLineError);
    pollTimer_.setInterval(kPollIntervalMs);
    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        if (!queries_.contains(Query::Read))
            Ask(Query::Read);
    });
    replyTimer_.setSingleShot(true);
    replyTimer_.setInterval(profile_.timeoutMs);
    connect(&replyTimer_, &QTimer::timeout, this, &Instrument::OnTimeout);
}

Instrument::~Instrument() {
    Close();
}

bool Instrument::Open(const QString& portName, QString* error) {
    Close();
    if (PortNames::ResolveDeviceName(portName).isEmpty()) {
        *error = QStringLiteral("%1: no such port").arg(portName);
        return false;
    }
    comm_->SetDeviceName(portName);
    comm_->SetBaudrate(TVaComm::brUser);
    comm_->SetUserBaudrate(profile_.baud);
    try {
        comm_->Open();
    } catch (const std::exception& e) {
        *error = QStringLiteral("%1: cannot open (%2)").arg(portName, QString::fromUtf8(e.what()));
        return false;
    }
    portName_ = portName;
    failed_ = false;
    comm_->ClearInput();
    for (const QString& command : profile_.setup)
        Send(command);
    return true;
}

void Instrument::Close() {
    pollTimer_.stop();
    replyTimer_.stop();
    queries_.clear();
    received_.clear();
    comm_->Close();
}

bool Instrument::IsOpen() const {
    return comm_->Active();
}

void Instrument::Identify() {
    if (profile_.identify.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this] { emit identified(QString()); }, Qt::QueuedConnection);
        return;
    }
    Ask(Query::Identify);
}

void Instrument::SetPoint(double kPa) {
    if (profile_.CanSet())
        Send(profile_.SetCommand(kPa));
}

void Instrument::Start() {
    if (!profile_.start.isEmpty())
        Send(profile_.start);
}

void Instrument::Stop() {
    if (!profile_.stop.isEmpty() && comm_->Active()) {
        const QByteArray line = profile_.stop.toLatin1() + profile_.lineEnd;
        comm_->WriteBuf(line.constData(), int(line.size()));
        comm_->Flush();
    }
}

void Instrument::StartPolling() {
    pollTimer_.start();
    if (!queries_.contains(Query::Read))
        Ask(Query::Read);
}

void Instrument::StopPolling() {
    pollTimer_.stop();
}

void Instrument::Send(const QString& command) {
    if (failed_)
        return;
    if (!comm_->Active()) {
        Fail(QStringLiteral("%1: the port is not open").arg(portName_));
        return;
    }
    const QByteArray line = command.toLatin1() + profile_.lineEnd;
    try {
        if (comm_->WriteBuf(line.constData(), int(line.size())) != line.size()) {
            Fail(QStringLiteral("%1: cannot write \"%2\"").arg(portName_, command));
            return;
        }
    } catch (const std::exception&) {
        Fail(QStringLiteral("%1: the output queue is full").arg(portName_));
        return;
    }
    // Handed to the driver now, so that nothing waits behind a busy event loop.
    comm_->Flush();
}

void Instrument::Ask(Query query) {
    if (failed_)
        return;
    queries_ << query;
    if (queries_.size() == 1)
        AskNext();
}

void Instrument::AskNext() {
    if (queries_.isEmpty() || failed_)
        return;
    // What came before the query (half a line, a banner) is never taken for its reply.
    received_.clear();
    comm_->ClearInput();
    Send(QueryCommand(queries_.first()));
    if (!failed_)
        replyTimer_.start();
}

QString Instrument::QueryCommand(Query query) const {
    return query == Query::Identify ? profile_.identify : profile_.read;
}

void Instrument::OnRxFlag() {
    received_ += comm_->ReadText();
    const char end = profile_.lineEnd.back();
    qsizetype at;
    while ((at = received_.indexOf(end)) >= 0) {
        const QByteArray line = received_.left(at).trimmed();
        received_.remove(0, at + 1);
        if (!line.isEmpty())
            OnLine(line);
        if (failed_)
            return;
    }
}

void Instrument::OnLine(const QByteArray& line) {
    // A line nobody asked for (a late reply, a power-on banner) is not a reading.
    if (queries_.isEmpty() || !replyTimer_.isActive())
        return;
    replyTimer_.stop();
    const Query query = queries_.takeFirst();
    if (query == Query::Identify) {
        emit identified(QString::fromLatin1(line));
    } else {
        const std::optional<double> value = ParseReading(line);
        if (!value) {
            Fail(QStringLiteral("%1: unreadable reply to \"%2\": \"%3\"")
                     .arg(portName_, profile_.read, QString::fromLatin1(line)));
            return;
        }
        emit reading(*value);
    }
    AskNext();
}

void Instrument::OnTimeout() {
    const QString command = queries_.isEmpty() ? QString() : QueryCommand(queries_.first());
    Fail(QStringLiteral("%1: no reply to \"%2\" within %3 ms")
             .arg(portName_, command)
             .arg(profile_.timeoutMs));
}

void Instrument::OnLineError() {
    Fail(QStringLiteral("%1: the port is lost").arg(portName_));
}

void Instrument::Fail(const QString& reason) {
    if (failed_)
        return;
    failed_ = true;
    pollTimer_.stop();
    replyTimer_.stop();
    queries_.clear();
    emit failed(reason);
}
