/*
 * Writes a run's readings as CSV, one line per reading, straight to an unbuffered file. The
 * journal is usable only until the first write fails: WriteLine then records the error and closes
 * the file, and from then on Append drops lines and returns true.
 */
#include "RunJournal.h"

namespace {

// A field with a comma, quote or line end is put in quotes with each inner quote doubled: 1,5
// becomes "1,5" and a"b becomes "a""b"; any other field is written as it is.
QByteArray CsvField(const QByteArray& field) {
    if (!field.contains(',') && !field.contains('"') && !field.contains('\n') &&
        !field.contains('\r'))
        return field;
    QByteArray quoted = field;
    return '"' + quoted.replace('"', "\"\"") + '"';
}

} // namespace

QByteArray ReadingLine(const QDateTime& time, const QByteArray& value, const QString& unit) {
    const QByteArray utc = time.toUTC().toString(Qt::ISODateWithMs).toLatin1();
    return utc + ',' + CsvField(value) + ',' + CsvField(unit.toUtf8()) + '\n';
}

// Closes any earlier file and clears the old error first; a serial "SN 1" gives the stem
// <stamp>-SN_1. A header that cannot be written also returns false, with Error() set.
bool RunJournal::Open(const QString& serial, const QDateTime& start, const QString& root) {
    Close();
    error_ = {};
    const QString folder = root + QStringLiteral("/runs");
    QString stem = UtcStamp(start);
    if (!serial.isEmpty())
        stem += QLatin1Char('-') + FileNamePart(serial);
    return MakeFolder(folder, &error_) &&
           OpenNewFile(file_, folder, stem, QStringLiteral(".csv"), &error_) &&
           WriteLine(kReadingsHeader);
}

bool RunJournal::Append(const QByteArray& value, const QString& unit, const QDateTime& time) {
    if (!file_.isOpen())
        return true;
    return WriteLine(ReadingLine(time, value, unit));
}

void RunJournal::Close() {
    file_.close();
}

bool RunJournal::WriteLine(const QByteArray& line) {
    // Unbuffered: each line goes to the system as it is written.
    if (WriteAll(file_, line))
        return true;
    error_ = {RecordProblem::File, file_.fileName(), file_.errorString()};
    // Closing makes IsOpen() false, so later Append calls drop their lines and the failure is
    // reported only once.
    file_.close();
    return false;
}
