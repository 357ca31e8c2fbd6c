// restore: a table from a calibration record back into the device that record belongs to,
// written as the calibration writes it and read back to prove it took. The table the device
// held is read first and kept in a record of its own, so that a restore can be undone.
#include "CalibWrite.h"
#include "CalibrationRecord.h"
#include "Commands.h"
#include "Connection.h"
#include "Interrupt.h"
#include "LineInput.h"
#include "Output.h"

#include <QFileInfo>

namespace {

// Lays the table out as text: a header, then one line per row with its index, each coefficient to
// 9 significant digits, enough to tell any two floats apart, and the row as CoefRowToHex writes
// it.
QString TableText(const CoefTable& table) {
    QList<QStringList> rows{{QStringLiteral("row"), QStringLiteral("c0"), QStringLiteral("c1"),
                             QStringLiteral("c2"), QStringLiteral("c3"), QStringLiteral("c4"),
                             QStringLiteral("c5"), QStringLiteral("hex")}};
    for (std::size_t i = 0; i < table.size(); ++i) {
        QStringList row{QString::number(i)};
        for (float value : table[i])
            row << QString::number(double(value), 'g', 9);
        rows << row + QStringList{CoefRowToHex(table[i])};
    }
    return TextTable(rows);
}

// Returns true only when the trimmed answer is yes; the end of input leaves the answer empty and
// so counts as not confirmed, while an interrupt fails with the interrupt's own code.
bool Confirmed(Failure* failure) {
    LineInput& input = LineInput::Stdin();
    // Only what is typed after the question answers it.
    input.DiscardTypedAhead();
    PrintErr(QStringLiteral("Type yes to write this table to the device: "));
    QString answer;
    switch (input.Next(&answer)) {
    case LineInput::Result::Interrupted:
        return Fail(failure, Interrupt::Code(), QStringLiteral("interrupted; nothing was written"));
    case LineInput::Result::End:
    case LineInput::Result::Line:
        break;
    }
    return answer.trimmed() == QLatin1String("yes") ||
           Fail(failure, ExitCode::NotConfirmed,
                QStringLiteral("not confirmed; nothing was written"));
}

QString TableName(bool asLeft) {
    return asLeft ? QStringLiteral("as-left") : QStringLiteral("as-found");
}

// FirstNonFinite gives a flat index over rows of six, or a negative one when every value is
// finite; index 13, for example, is row 2, column 1. It runs before the device is opened.
bool CheckFinite(const QString& path, const CoefTable& table, bool asLeft, Failure* failure) {
    const int bad = FirstNonFinite(table);
    if (bad < 0)
        return true;
    const float value = table[std::size_t(bad / 6)][std::size_t(bad % 6)];
    return Fail(failure, ExitCode::RecordInvalid,
                QStringLiteral("%1: the %2 table holds %3 in row %4, column %5: not a finite "
                               "number; nothing was sent")
                    .arg(path, TableName(asLeft))
                    .arg(double(value))
                    .arg(bad / 6)
                    .arg(bad % 6));
}

// What the device holds, in terms of the records of its serial number.
QString HeldText(const QString& source, const CalibrationRecord& record, const CoefTable& held) {
    // Records are looked for in the folder of the source record and in the folder kept for this
    // serial number; every match is named, with which of its two tables equals what was read.
    const QStringList folders{QFileInfo(source).absolutePath(), RecordFolder(record.serial)};
    const QList<RecordMatch> matches = RecordsHolding(folders, held);
    if (matches.isEmpty())
        return QStringLiteral("it matches no record of serial number %1").arg(record.serial);
    QStringList named;
    for (const RecordMatch& match : matches)
        named << QStringLiteral("the %1 table of %2").arg(TableName(match.asLeft), match.path);
    return QStringLiteral("it holds ") + named.join(QStringLiteral(", and "));
}

// The record of this restore: the table read as found, the table to write as left.
CalibrationRecord RestoreRecord(const QString& source, const DeviceInfo& info,
                                const CoefTable& held, const CoefTable& table, bool forced) {
    // Identity and range come from the device as read, not from the source record; the source's
    // absolute path and SHA-256 tie this record to the file it restores from, and forced marks a
    // write made past a mismatch.
    CalibrationRecord r;
    r.kind = RecordKind::Restore;
    r.programTitle = QStringLiteral("vesk-cli");
    r.programVersion = QStringLiteral(VESK_VERSION);
    r.serial = info.SerialText();
    r.firmwareVersion = info.version;
    r.rangeLowKpa = info.rangeLowKpa;
    r.rangeHighKpa = info.rangeHighKpa;
    r.unitCode = info.unit;
    r.unitName = info.UnitName();
    r.K = info.UnitFactor();
    r.asFound = held;
    r.asLeft = table;
    r.sourcePath = QFileInfo(source).absoluteFilePath();
    r.sourceSha256 = FileSha256(source);
    r.forced = forced;
    return r;
}

// Signals wait from the first write to the commit's reply; the line names where the write is.
void HoldDuring(int step) {
    // Called by WriteTable at each step. Row steps are numbered from 1 in the message; a step
    // after the commit releases the held signals, since from then on the table counts as written.
    const int row = CalibWriteRowOf(step);
    if (step > kCalibWriteCommit)
        Interrupt::Release();
    else if (row >= 0)
        Interrupt::Hold(
            QStringLiteral("writing row %1 of 10; the table will be finished first").arg(row + 1));
    else
        Interrupt::Hold(QStringLiteral("writing the %1; the table will be finished first")
                            .arg(step == kCalibWriteCommit ? QStringLiteral("commit")
                                                           : CalibWriteStepName(step)));
}

// The device stopped answering at step, before the commit: the table may be in part written.
QString WriteCut(const CliOptions& o, int step, const QString& undo, const Failure& cause) {
    // Rows before the failed one were acknowledged: a failure at row index 3 gives 3 of 10, a step
    // before the first row gives 0, and any other step before the commit comes after all 10 rows.
    // The suggested commands carry --force because a part-written table matches neither of the
    // record's tables.
    const int row = CalibWriteRowOf(step);
    const int acknowledged = row >= 0 ? row : (step < kCalibWriteFirstRow ? 0 : 10);
    const QString where =
        acknowledged == 0
            ? QStringLiteral("before any row was acknowledged")
            : QStringLiteral("after %1 of 10 rows were acknowledged").arg(acknowledged);
    return QStringLiteral("%1; the write stopped at %2, %3: the device may hold a mixed "
                          "table. Run \"vesk-cli restore %4 --port %5 %6 --force\" again to "
                          "finish it, or \"vesk-cli restore %7 --port %5 --as-found --force\" "
                          "to put back the table it held")
        .arg(cause.text, CalibWriteStepName(step), where, o.arguments.constFirst(), o.port,
             o.asFound ? QStringLiteral("--as-found") : QStringLiteral("--as-left"), undo);
}

bool Write(const CliOptions& o, DeviceRequests& device, const CoefTable& table, int buzzer,
           QString& undo, Failure* failure) {
    // A failed step past the commit means the commit was acknowledged, so the table counts as
    // written and only a later step, the buzzer threshold, failed.
    int failedStep = -1;
    Failure cause;
    const bool written = device.WriteTable(table, buzzer, HoldDuring, &failedStep, &cause);
    // Released here as well, because a write that ends before any step past the commit leaves the
    // signals held.
    Interrupt::Release();
    RecordError error;
    const bool committed = written || failedStep > kCalibWriteCommit;
    const bool marked =
        committed
            ? SetRecordOutcome(undo, RecordOutcome::Written, {}, &error)
            : SetRecordOutcome(undo, RecordOutcome::Abandoned,
                               CalibWriteStepName(failedStep) + QStringLiteral(": ") + cause.text,
                               &error);
    // A record that could not be marked is only warned about; what the device did decides the
    // result.
    if (!marked)
        PrintErr(
            QStringLiteral("vesk-cli: the restore record was not updated: %1\n").arg(error.text()));
    if (!committed)
        return Fail(failure, ExitCode::WriteIncomplete, WriteCut(o, failedStep, undo, cause));
    if (!written)
        return Fail(failure, cause.code,
                    cause.text + QStringLiteral("; the table was written, the buzzer threshold "
                                                "was not"));
    return true;
}

} // namespace

Failure RunRestore(const CliOptions& o) {
    const QString source = o.arguments.constFirst();
    CalibrationRecord record;
    RecordError error;
    if (!ReadCalibrationRecord(source, &record, &error))
        return {ExitCode::RecordInvalid, error.text()};
    // --as-found writes the record's as-found table; otherwise its as-left table is written.
    const CoefTable& table = o.asFound ? record.asFound : record.asLeft;
    // The device is expected to hold what the record's write left it with, or led it from.
    const CoefTable& expected = o.asFound ? record.asLeft : record.asFound;
    Failure failure;
    if (!CheckFinite(source, table, o.asLeft, &failure))
        return failure;

    Connection connection(o);
    DeviceInfo info;
    if (!connection.Open(Connection::Needs::Settings, &info, &failure))
        return failure;
    // The record's serial is trimmed before the comparison; a different device stops the restore
    // before its table is read.
    if (info.SerialText() != record.serial.trimmed())
        return {ExitCode::UnexpectedDevice,
                QStringLiteral("the device on %1 has serial number %2, the record is of %3; "
                               "nothing was written")
                    .arg(connection.PortName(), info.SerialText(), record.serial)};
    DeviceRequests& device = connection.Device();
    CoefTable held{};
    if (!device.ReadTable(&held, &failure))
        return failure;
    // A device that already holds the table ends with success, and no restore record is created.
    if (SameTable(held, table)) {
        PrintErr(QStringLiteral("vesk-cli: the device already holds this table; nothing was "
                                "written\n"));
        return {};
    }
    // forced when the device holds neither the table to write nor the record's other table;
    // without --force that ends as TableMismatch.
    const bool forced = !SameTable(held, expected);
    const QString mismatch =
        QStringLiteral("the device does not hold the %1 table of this record; %2")
            .arg(TableName(!o.asLeft), HeldText(source, record, held));
    if (forced && !o.force)
        return {ExitCode::TableMismatch,
                mismatch + QStringLiteral("; nothing was written (--force writes anyway)")};
    if (forced)
        PrintErr(QStringLiteral("vesk-cli: %1; --force: written anyway\n").arg(mismatch));

    PrintOut(QStringLiteral("%1 table of the calibration of %2 (%3), serial number %4:\n")
                 .arg(o.asFound ? QStringLiteral("As-found") : QStringLiteral("As-left"),
                      record.time.toUTC().toString(Qt::ISODate), RecordOutcomeName(record.outcome),
                      record.serial) +
             TableText(table));
    // --yes skips the question; an interrupt that arrives before this point is still caught below,
    // before anything is saved.
    if (!o.yes && !Confirmed(&failure))
        return failure;
    if (Interrupt::Requested())
        return Interrupt::Failed(QStringLiteral("interrupted; nothing was written"));

    // The restore record is created before the first write, so the table read from the device is
    // kept even if the write is cut; an empty path means it was not saved and nothing is sent.
    QString undo =
        CreateCalibrationRecord(RestoreRecord(source, info, held, table, forced), &error);
    if (undo.isEmpty())
        return {ExitCode::FileError,
                error.text() + QStringLiteral("; the restore record was not saved, nothing was "
                                              "written")};
    PrintErr(QStringLiteral("vesk-cli: the table the device held is kept in %1\n").arg(undo));
    if (!Write(o, device, table, info.buzzer, undo, &failure))
        return failure;
    // An interrupt after the write ends the run without the read-back; the record stays marked as
    // written.
    if (Interrupt::Requested())
        return Interrupt::Failed(
            QStringLiteral("interrupted after the table was written; it was not read back"));
    CoefTable back{};
    if (!device.ReadTable(&back, &failure))
        return failure;
    // Only the first differing row is reported, numbered from 1, with both rows in hex; the record
    // is then marked abandoned.
    const int row = FirstDifferentRow(table, back);
    if (row >= 0) {
        const QString differs =
            QStringLiteral("row %1 of 10 reads back as %2, not the %3 written")
                .arg(row + 1)
                .arg(CoefRowToHex(back[std::size_t(row)]), CoefRowToHex(table[std::size_t(row)]));
        // The restore's record must not say the device holds what it does not.
        if (!SetRecordOutcome(undo, RecordOutcome::Abandoned,
                              QStringLiteral("read back: ") + differs, &error))
            PrintErr(QStringLiteral("vesk-cli: the restore record was not updated: %1\n")
                         .arg(error.text()));
        return {ExitCode::ReadBackMismatch, differs};
    }
    PrintErr(QStringLiteral("vesk-cli: written; the table reads back the same\n"));
    return {};
}
