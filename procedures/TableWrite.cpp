/*
 * Writes a coefficient table to a device over RS-232 and then reads it back to compare, as one
 * asynchronous run driven by the link's replies. Start sends the first step. Each reply reaches
 * OnReply, which defers the check to the event loop. OnAnswered then either advances through the
 * write steps or, past them, hands the reply to ReadBack. step_ counts through the write steps and
 * then kReadBackSteps more. Fail and End stop the run and emit finished, after which the outcome
 * is read from written_, failedStep_, reason_ and the read-back fields.
 */
#include "TableWrite.h"

#include "CalibWrite.h"
#include "Frame_RS232.h"
#include "Protocol.h"

namespace {

constexpr int kBaudRate = 1200;
constexpr int kBufferSize = 1512;
// After the write: the access code, then rows 0..9.
constexpr int kReadBackSteps = 11;

} // namespace

TableWrite::TableWrite(const QString& port, int address, const CoefTable& table, int buzzer,
                       int timeoutMs, int repeats, QObject* parent)
    : QObject(parent), port_(port), address_(address), buzzer_(buzzer),
      link_(std::make_unique<TFrame__RS232>()) {
    CoefTableTo(table, table_);
    // A null payload becomes an empty QByteArray.
    link_->Init(kBufferSize, [this](int result, int, int status, const char* payload) {
        return OnReply(result, status, payload ? QByteArray(payload) : QByteArray());
    });
    link_->SetPortByName(port, kBaudRate, timeoutMs, repeats);
    // The link reports every exchange; this only bounds one whose report never comes.
    safetyBound_.setSingleShot(true);
    // For example, timeoutMs 500 and repeats 2 give (2+3)·2·500 + 2000 = 7000 ms.
    safetyBound_.setInterval((repeats + 3) * 2 * timeoutMs + 2000);
    connect(&safetyBound_, &QTimer::timeout, this, [this] {
        if (waiting_)
            Fail(QStringLiteral("no reply from the device"));
    });
}

TableWrite::~TableWrite() {
    link_->CloseLink();
}

void TableWrite::Start() {
    // A run starts at most once; a running, finished or failed writer ignores the call.
    if (running_ || written_ || failedStep_ >= 0)
        return;
    running_ = true;
    Send();
}

bool TableWrite::Committed() const {
    return written_ || failedStep_ > kCalibWriteCommit;
}

int TableWrite::AcknowledgedRows() const {
    if (written_)
        return 10;
    const int row = CalibWriteRowOf(failedStep_);
    // A failure between rows gives that row's index, one before the first row step gives 0, and
    // one after the last row step gives 10.
    return row >= 0 ? row : (failedStep_ < kCalibWriteFirstRow ? 0 : 10);
}

QString TableWrite::StoppedAt() const {
    return failedStep_ < 0 ? QString()
                           : CalibWriteStepName(failedStep_) + QStringLiteral(": ") + reason_;
}

void TableWrite::Send() {
    waiting_ = true;
    // A negative readStep is a write step. Step 0 sends the access code, and steps 1..10 read rows
    // 0..9; for example, step_ = kCalibWriteSteps + 3 reads row 2.
    const int readStep = step_ - kCalibWriteSteps;
    const int sent = readStep < 0
                         ? SendCalibWriteStep(*link_, step_, address_, address_, table_, buzzer_)
                     : readStep == 0 ? link_->WriteParam(address_, PAR_ACCESS, kAccessCode)
                                     : link_->ReadParam(address_, PAR_CALIB_ROW0 + readStep - 1);
    if (sent != 0)
        return Fail(QStringLiteral("%1: cannot use the port").arg(port_));
    safetyBound_.start();
}

int TableWrite::OnReply(int result, int status, const QByteArray& payload) {
    // Replies after a timeout or failure are dropped here.
    if (!waiting_)
        return 0;
    waiting_ = false;
    safetyBound_.stop();
    // Continued from the event loop: the link is done with its report before the next send.
    QTimer::singleShot(0, this, [this, result, status, payload] {
        // A Fail or End that ran in between has already cleared running_.
        if (!running_)
            return;
        if (result != 0)
            return Fail(QStringLiteral("no reply from the device"));
        if (status != 0)
            return Fail(QStringLiteral("device status %1: %2")
                            .arg(status)
                            .arg(QString::fromUtf8(StatusText(status))));
        OnAnswered(payload);
    });
    return 0;
}

void TableWrite::OnAnswered(const QByteArray& payload) {
    if (step_ >= kCalibWriteSteps)
        return ReadBack(payload);
    emit stepDone(step_);
    // written_ is set before the read-back starts, so any later failure becomes a read-back error
    // rather than a failed step.
    if (++step_ == kCalibWriteSteps)
        written_ = true;
    Send();
}

void TableWrite::ReadBack(const QByteArray& payload) {
    // Row -1 is the access-code reply, which has nothing to compare.
    const int row = step_ - kCalibWriteSteps - 1;
    if (row >= 0) {
        CoefRow held{};
        const CoefTable written = CoefTableFrom(table_);
        if (!CoefRowFromHex(QString::fromLatin1(payload), &held)) {
            readBackError_ = QStringLiteral("row %1 of 10 read back does not decode: \"%2\"")
                                 .arg(row + 1)
                                 .arg(QString::fromLatin1(payload));
            return End();
        }
        if (CoefRowToBytes(held) != CoefRowToBytes(written[std::size_t(row)])) {
            readBackDiffers_ = true;
            readBackError_ = QStringLiteral("row %1 of 10 reads back as %2, not the %3 written")
                                 .arg(row + 1)
                                 .arg(CoefRowToHex(held), CoefRowToHex(written[std::size_t(row)]));
            return End();
        }
    }
    // Reaching the total after row 9 means all ten rows matched.
    if (++step_ < kCalibWriteSteps + kReadBackSteps)
        return Send();
    readBackSame_ = true;
    End();
}

void TableWrite::Fail(const QString& reason) {
    if (!running_)
        return;
    waiting_ = false;
    safetyBound_.stop();
    // After the write, failedStep_ stays -1, so Committed and AcknowledgedRows still report the
    // full write.
    if (written_) {
        readBackError_ =
            QStringLiteral("the table was written but could not be read back: ") + reason;
        return End();
    }
    failedStep_ = step_;
    reason_ = reason;
    End();
}

// The port is closed before finished is emitted.
void TableWrite::End() {
    running_ = false;
    link_->CloseLink();
    emit finished();
}
