// The journal of one measurement run: <root>/runs/<UTC start>Z[-<serial>].csv with the header
// utc_time,value,unit and a line per reading, each written and flushed to the system when the
// reading arrives, so that a crash loses at most the line in progress.
#pragma once

#include "RecordError.h"
#include "RecordPaths.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

// The header and a line of a readings file: the time in ISO 8601 UTC with milliseconds, the value
// as the device sent it, the unit name; a field with a comma, a quote or a line end is quoted.
constexpr const char* kReadingsHeader = "utc_time,value,unit\n";
QByteArray ReadingLine(const QDateTime& time, const QByteArray& value, const QString& unit);

class RunJournal {
public:
    RunJournal() = default;
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // Creates a new file (never replacing one) and writes the header. serial may be empty when
    // unknown. False: the journal cannot be made, Error() says where and why.
    bool Open(const QString& serial, const QDateTime& start = QDateTime::currentDateTimeUtc(),
              const QString& root = RecordsRoot());
    // One reading line. False only on the call where writing fails: report Error() then. After
    // that, and when not open, lines are dropped and true is returned, so a failure is reported
    // once and the run goes on.
    bool Append(const QByteArray& value, const QString& unit,
                const QDateTime& time = QDateTime::currentDateTimeUtc());
    void Close();

    bool IsOpen() const { return file_.isOpen(); }
    QString Path() const { return file_.fileName(); }
    const RecordError& Error() const { return error_; }

private:
    bool WriteLine(const QByteArray& line);

    QFile file_;
    RecordError error_;
};
