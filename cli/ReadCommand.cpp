// read: readings as CSV, one line flushed per reading; a reading without a reply leaves its
// value empty and the run goes on, as unattended logging needs.
#include "Commands.h"
#include "Connection.h"
#include "Interrupt.h"
#include "Output.h"
#include "RunJournal.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

namespace {

QString Summary(int taken, int missing) {
    return QStringLiteral("vesk-cli: %1 reading(s), %2 without a reply\n").arg(taken).arg(missing);
}

} // namespace

Failure RunRead(const CliOptions& o) {
    Connection connection(o);
    Failure failure;
    DeviceInfo info;
    if (!connection.Open(Connection::Needs::AnyDevice, &info, &failure))
        return failure;
    PrintOut(QString::fromLatin1(kReadingsHeader));
    if (OutputLost(&failure))
        return failure;
    const QString unit = info.UnitName();
    const double intervalMs = o.intervalSeconds * 1000.0;
    QElapsedTimer clock;
    clock.start();
    int taken = 0, missing = 0;
    while (o.count == 0 || taken < o.count) {
        // Reading n is due n intervals after the first; a late one goes at once.
        const qint64 due = qint64(std::llround(taken * intervalMs));
        if (taken > 0 && !Interrupt::Pause(int(std::max<qint64>(0, due - clock.elapsed()))))
            break;
        QByteArray value;
        if (!connection.Device().ReadValueText(&value, &failure)) {
            if (Interrupt::Requested())
                break;
            if (failure.code == ExitCode::DeviceStatus) {
                PrintErr(Summary(taken, missing));
                return failure;
            }
            value.clear();
            ++missing;
        }
        PrintOut(QString::fromUtf8(ReadingLine(QDateTime::currentDateTimeUtc(), value, unit)));
        // A reading that cannot be written is not taken: the run ends with the error.
        if (OutputLost(&failure))
            return failure;
        ++taken;
        if (Interrupt::Requested())
            break;
    }
    PrintErr(Summary(taken, missing));
    // Until Ctrl+C is the way a count of 0 ends; a count cut short is not.
    if (Interrupt::Requested() && o.count != 0 && taken < o.count)
        return Interrupt::Failed();
    return {};
}
