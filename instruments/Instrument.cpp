/*
 * Drives one instrument over a TVaComm link on timers. Commands are written at once, while queries
 * wait in queries_ and only the first is sent, guarded by replyTimer_. OnRxFlag splits the
 * incoming bytes into lines, and OnLine matches each line to the pending query. A fault sets
 * failed_, which silences Send and Ask until MakeSafe. MakeSafe switches to the safing_ path,
 * where SafeAttempt, OnSafeLine and AttemptFailed repeat stop-and-check up to kSafeAttempts times
 * before Safe reports the result.
 */
#include "Instrument.h"

#include "PortNames.h"
#include "ReplyParser.h"
#include "TVaComm.h"

#include <QMetaObject>

#include <cmath>
#include <stdexcept>

Instrument::Instrument(const InstrumentProfile& profile, QObject* parent)
    : QObject(parent), profile_(profile), comm_(new TVaComm(this)) {
    // The event byte is the last byte of the profile's line end, the same byte OnRxFlag splits on.
    // lineEnd must not be empty, because back() is taken.
    comm_->SetEventChar(profile_.lineEnd.back());
    comm_->OnRxFlag = [this] { OnRxFlag(); };
    connect(comm_, &TVaComm::LineError, this, &Instrument::OnLineError);
    pollTimer_.setInterval(kPollIntervalMs);
    // A poll is skipped while a read is still queued, so a slow instrument never builds up a
    // backlog of reads.
    connect(&pollTimer_, &QTimer::timeout, this, [this] {
        if (!queries_.contains(Query::Read))
            Ask(Query::Read);
    });
    replyTimer_.setSingleShot(true);
    replyTimer_.setInterval(profile_.timeoutMs);
    connect(&replyTimer_, &QTimer::timeout, this, &Instrument::OnTimeout);
    attemptTimer_.setSingleShot(true);
    // Started by SafeAttempt with AttemptBoundMs(). It ends the attempt with the last thing seen,
    // or a generic reason when nothing was seen.
    connect(&attemptTimer_, &QTimer::timeout, this, [this] {
        AttemptFailed(
            lastSeen_.isEmpty()
                ? QStringLiteral("nothing confirmed it within %1 ms").arg(AttemptBoundMs())
                : lastSeen_);
    });
    readAgainTimer_.setSingleShot(true);
    readAgainTimer_.setInterval(kPollIntervalMs);
    // Used only while safing, to read the pressure again one poll interval after a reading that
    // did not show it safe.
    connect(&readAgainTimer_, &QTimer::timeout, this, [this] { Ask(Query::Read); });
}

Instrument::~Instrument() {
    // The last resort of an end that never reached MakeSafe(): nothing can be confirmed now.
    if (driven_)
        Stop();
    Close();
}

// A reopen first drops any queued queries and partial input. failed_ is cleared only when the open
// succeeds.
bool Instrument::Open(const QString& portName, QString* error) {
    Close();
    portName_ = portName;
    if (!OpenPort(error))
        return false;
    failed_ = false;
    return true;
}

bool Instrument::OpenPort(QString* error) {
    // An unresolvable name is refused before the link is touched. error must not be null, because
    // it is written through.
    if (PortNames::ResolveDeviceName(portName_).isEmpty()) {
        *error = QStringLiteral("%1: no such port").arg(portName_);
        return false;
    }
    comm_->SetDeviceName(portName_);
    comm_->SetBaudrate(TVaComm::brUser);
    comm_->SetUserBaudrate(profile_.baud);
    try {
        comm_->Open();
    } catch (const std::exception& e) {
        *error = QStringLiteral("%1: cannot open (%2)").arg(portName_, QString::fromUtf8(e.what()));
        return false;
    }
    // Bytes that came in before the open are discarded, so the first reply is not mixed with them.
    comm_->ClearInput();
    return true;
}

// Clears the timers, the queue and the partial line only. failed_, safing_ and driven_ keep their
// values.
void Instrument::Close() {
    pollTimer_.stop();
    replyTimer_.stop();
    attemptTimer_.stop();
    readAgainTimer_.stop();
    queries_.clear();
    received_.clear();
    comm_->Close();
}

bool Instrument::IsOpen() const {
    return comm_->Active();
}

void Instrument::Identify() {
    if (profile_.identify.isEmpty()) {
        for (const QString& command : profile_.setup)
            Send(command);
        // Emitted queued, so a receiver connected just after this call still gets it. When a setup
        // write has failed meanwhile, failed() has already been sent and identified() is not.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!failed_)
                    emit identified(QString());
            },
            Qt::QueuedConnection);
        return;
    }
    Ask(Query::Identify);
}

void Instrument::SetPoint(double kPa) {
    if (!profile_.CanSet())
        return;
    // Marked driven before the write, so a write that fails still leaves the output counted as
    // possibly on.
    driven_ = true;
    Send(profile_.SetCommand(kPa));
}

void Instrument::Start() {
    if (profile_.start.isEmpty())
        return;
    driven_ = true;
    Send(profile_.start);
}

void Instrument::Stop() {
    if (!comm_->Active())
        return;
    // Written with WriteNow rather than Send, so a failed instrument still receives stop and then
    // vent.
    for (const QString& command : {profile_.stop, profile_.vent})
        if (!command.isEmpty())
            WriteNow(command);
}

// Written past every fault: it is how a bench is left safe.
void Instrument::WriteNow(const QString& command) {
    const QByteArray line = command.toLatin1() + profile_.lineEnd;
    try {
        comm_->WriteBuf(line.constData(), int(line.size()));
        comm_->Flush();
    } catch (const std::exception&) {
        // A full output queue: the attempt's confirmation tells whether it got through.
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

// Silent once failed. A short write or a full queue becomes a Fail with the port and command.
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
    // Only a query added to an empty queue is sent here. Later ones are sent by OnLine after the
    // one ahead of them is answered.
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
    // Send may have failed, and Fail or AttemptFailed then empties the queue. The reply timer is
    // started only while a query is still pending.
    if (!failed_ && !queries_.isEmpty())
        replyTimer_.start();
}

QString Instrument::QueryCommand(Query query) const {
    switch (query) {
    case Query::Identify:
        return profile_.identify;
    case Query::Output:
        return profile_.outputQuery;
    case Query::Read:
        break;
    }
    return profile_.read;
}

// Splits on the last line-end byte and trims each line. With "\r\n", the buffer "12.5\r\nOK"
// yields "12.5" and keeps "OK" until its end arrives, and blank lines are skipped.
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
    if (safing_)
        return OnSafeLine(query, line);
    if (query == Query::Identify) {
        // Only an instrument that has answered is configured.
        for (const QString& command : profile_.setup)
            Send(command);
        if (failed_)
            return;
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
    // A receiver may have asked already (polling started anew): that query is on the line.
    if (!replyTimer_.isActive())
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

// While safing, every fault counts against the current attempt and does not mark the instrument
// failed. Otherwise only the first fault is reported, and later reasons are dropped.
void Instrument::Fail(const QString& reason) {
    if (safing_)
        return AttemptFailed(reason);
    if (failed_)
        return;
    failed_ = true;
    pollTimer_.stop();
    replyTimer_.stop();
    queries_.clear();
    emit failed(reason);
}

void Instrument::MakeSafe(double restKpa) {
    pollTimer_.stop();
    replyTimer_.stop();
    queries_.clear();
    restKpa_ = restKpa;
    attempt_ = 0;
    lastSeen_.clear();
    // With no stop command there is nothing to send, and the end is reported confirmed on the next
    // event-loop turn.
    if (profile_.stop.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this] { emit madeSafe(true, QString()); }, Qt::QueuedConnection);
        return;
    }
    safing_ = true;
    SafeAttempt();
}

int Instrument::AttemptBoundMs() const {
    // Example: with an output query and timeoutMs 1000 the bound is 2000 ms, enough for the query
    // and one retry's worth of time; without one it is kFallWatchMs.
    return profile_.outputQuery.isEmpty() ? kFallWatchMs : 2 * profile_.timeoutMs;
}

void Instrument::SafeAttempt() {
    ++attempt_;
    // failed_ is cleared so that Send and Ask work again for this attempt. The bound starts before
    // the port is reopened, so a hanging reopen is also limited.
    failed_ = false;
    queries_.clear();
    fallFrom_.reset();
    attemptTimer_.start(AttemptBoundMs());
    QString error;
    if (!comm_->Active() && !OpenPort(&error))
        return AttemptFailed(error);
    Stop();
    Ask(profile_.outputQuery.isEmpty() ? Query::Read : Query::Output);
}

void Instrument::OnSafeLine(Query query, const QByteArray& line) {
    const QString text = QString::fromLatin1(line);
    if (query == Query::Output) {
        const std::optional<bool> on = ParseOutputState(line);
        if (on && !*on)
            return Safe(true, QString());
        return AttemptFailed(
            QStringLiteral("\"%1\" answered \"%2\"").arg(profile_.outputQuery, text));
    }
    const std::optional<double> kPa = ParseReading(line);
    if (!kPa)
        return AttemptFailed(
            QStringLiteral("unreadable reply to \"%1\": \"%2\"").arg(profile_.read, text));
    // Example with restKpa 0.5: the first reading 10.0 sets fallFrom_. A reading of 9.6 is not
    // below 9.5, so the pressure is read again, and 9.4 confirms the end. Any reading within 0.5
    // of zero also confirms it.
    if (std::fabs(*kPa) <= restKpa_ || (fallFrom_ && *kPa < *fallFrom_ - restKpa_))
        return Safe(true, QString());
    if (!fallFrom_)
        fallFrom_ = *kPa;
    lastSeen_ = QStringLiteral("the pressure stayed at %1 kPa").arg(*kPa, 0, 'g', 7);
    readAgainTimer_.start();
}

// Ignored outside safing. Each failure waits one poll interval and tries again; the
// kSafeAttempts-th failure ends unconfirmed with its reason.
void Instrument::AttemptFailed(const QString& reason) {
    if (!safing_)
        return;
    lastSeen_ = reason;
    attemptTimer_.stop();
    readAgainTimer_.stop();
    replyTimer_.stop();
    queries_.clear();
    if (attempt_ >= kSafeAttempts)
        return Safe(false, reason);
    QTimer::singleShot(kPollIntervalMs, this, [this] {
        // The end may have been reached in the meantime, for example by a reply already queued.
        if (safing_)
            SafeAttempt();
    });
}

void Instrument::Safe(bool confirmed, const QString& detail) {
    safing_ = false;
    // An unconfirmed end leaves the instrument failed, so Send and Ask stay silent. driven_ stays
    // set, so the destructor sends stop and vent once more.
    failed_ = !confirmed;
    attemptTimer_.stop();
    readAgainTimer_.stop();
    replyTimer_.stop();
    queries_.clear();
    if (confirmed)
        driven_ = false;
    emit madeSafe(confirmed, detail);
}
