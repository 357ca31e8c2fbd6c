// One transducer's coefficient table written on its own link with the window's sequence, then
// read back row by row and compared bit for bit, as a state machine on the event loop: each step
// is sent when the previous one is answered. Once started it cannot be stopped: a table is never
// left half written on purpose.
#pragma once

#include "CoefTable.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class TFrame__RS232;

class TableWrite : public QObject {
    Q_OBJECT
public:
    TableWrite(const QString& port, int address, const CoefTable& table, int buzzer, int timeoutMs,
               int repeats, QObject* parent = nullptr);
    ~TableWrite() override;

    void Start();
    bool Running() const { return running_; }
    // Every step answered.
    bool Written() const { return written_; }
    // The commit was answered: the device holds the new table.
    bool Committed() const;
    // The step that got no answer, or -1.
    int FailedStep() const { return failedStep_; }
    // Rows of the table the device acknowledged (0..10).
    int AcknowledgedRows() const;
    QString Reason() const { return reason_; }
    // "row 4 of 10: no reply from the device", for the record's abandoned_at.
    QString StoppedAt() const;
    // After a whole write: the table read back equals the one written, bit for bit.
    bool ReadBackSame() const { return readBackSame_; }
    // Why the read-back does not confirm the write (a row that differs, no reply), or empty.
    QString ReadBackError() const { return readBackError_; }
    // The read-back found another table in the device (not merely no answer).
    bool ReadBackDiffers() const { return readBackDiffers_; }

signals:
    // A step was answered; the next is sent.
    void stepDone(int step);
    void finished();

private:
    void Send();
    int OnReply(int result, int status, const QByteArray& payload);
    void OnAnswered(const QByteArray& payload);
    void ReadBack(const QByteArray& payload);
    void Fail(const QString& reason);
    void End();

    QString port_;
    int address_;
    float table_[10][6];
    int buzzer_;
    std::unique_ptr<TFrame__RS232> link_;
    QTimer safetyBound_;
    int step_ = 0; // of the write, then kCalibWriteSteps + the read-back's own
    int failedStep_ = -1;
    bool running_ = false;
    bool waiting_ = false;
    bool written_ = false;
    bool readBackSame_ = false;
    bool readBackDiffers_ = false;
    QString readBackError_;
    QString reason_;
};
