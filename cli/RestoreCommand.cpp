// restore: a table from a calibration record back into the device that record belongs to,
// written as the calibration writes it and read back to prove it took.
#include "CalibrationRecord.h"
#include "Commands.h"
#include "Connection.h"
#include "Interrupt.h"
#include "LineInput.h"
#include "Output.h"

namespace {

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

bool Confirmed(Failure* failure) {
    PrintErr(QStringLiteral("Type yes to write this table to the device: "));
    LineInput input;
    QString answer;
    switch (input.Next(&answer)) {
    case LineInput::Result::Interrupted:
        return Fail(failure, ExitCode::Interrupted,
                    QStringLiteral("interrupted; nothing was written"));
    case LineInput::Result::End:
    case LineInput::Result::Line:
        break;
    }
    return answer.trimmed() == QLatin1String("yes") ||
           Fail(failure, ExitCode::NotConfirmed,
                QStringLiteral("not confirmed; nothing was written"));
}

// The first row that differs, bit for bit, or -1.
int FirstDifference(const CoefTable& written, const CoefTable& back) {
    for (std::size_t i = 0; i < written.size(); ++i)
        if (CoefRowToBytes(written[i]) != CoefRowToBytes(back[i]))
            return int(i);
    return -1;
}

} // namespace

Failure RunRestore(const CliOptions& o) {
    CalibrationRecord record;
    RecordError error;
    if (!ReadCalibrationRecord(o.arguments.constFirst(), &record, &error))
        return {ExitCode::RecordInvalid, error.text()};
    const CoefTable& table = o.asFound ? record.asFound : record.asLeft;

    Connection connection(o);
    Failure failure;
    DeviceInfo info;
    if (!connection.Open(Connection::Needs::Settings, &info, &failure))
        return failure;
    if (info.SerialText() != record.serial.trimmed())
        return {ExitCode::UnexpectedDevice,
                QStringLiteral("the device on %1 has serial number %2, the record is of %3; "
                               "nothing was written")
                    .arg(connection.PortName(), info.SerialText(), record.serial)};

    const char* const outcomes[] = {"pending", "written", "abandoned"};
    PrintOut(QStringLiteral("%1 table of the calibration of %2 (%3), serial number %4:\n")
                 .arg(o.asFound ? QStringLiteral("As-found") : QStringLiteral("As-left"),
                      record.time.toUTC().toString(Qt::ISODate),
                      QLatin1String(outcomes[int(record.outcome)]), record.serial) +
             TableText(table));
    if (!o.yes && !Confirmed(&failure))
        return failure;
    if (Interrupt::Requested())
        return {ExitCode::Interrupted, QStringLiteral("interrupted; nothing was written")};

    // Once started, the write runs to its end: a table half written would be worse than either.
    CoefTable back{};
    DeviceRequests& device = connection.Device();
    if (!device.WriteTable(table, info.buzzer, &failure) || !device.ReadTable(&back, &failure))
        return failure;
    const int row = FirstDifference(table, back);
    if (row >= 0)
        return {
            ExitCode::ReadBackMismatch,
            QStringLiteral("row %1 reads back as %2, not the %3 written")
                .arg(row)
                .arg(CoefRowToHex(back[std::size_t(row)]), CoefRowToHex(table[std::size_t(row)]))};
    PrintErr(QStringLiteral("vesk-cli: written; the table reads back the same\n"));
    return {};
}
