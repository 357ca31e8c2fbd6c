// history, due, audit and store: what the lab's store answers, as tables or JSON.
#include "Commands.h"
#include "Output.h"
#include "StoreAccess.h"
#include "TextLayout.h"

#include <QJsonArray>

#include <cmath>

namespace {

// Text from the store as it was recorded, but a control character (a terminal's escape, a line
// break that would split a row) shown as U+FFFD.
QString Cell(QString text) {
    // Each control character is replaced one for one, so the text keeps its length; an empty text
    // shows as a dash.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control)
            c = QChar::ReplacementCharacter;
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// rows as TextTable lays them out, each followed by its tail (a path, JSON details) unaligned, so
// that one long text does not push every column aside.
QString TableWithTails(const QList<QStringList>& rows, const QStringList& tails) {
    // Tails are paired with lines by index, so the first tail labels the header line; lines beyond
    // the tails, or tails beyond the lines, are left out of the pairing.
    QStringList lines = TextTable(rows).split(QLatin1Char('\n'));
    for (int i = 0; i < tails.size() && i < lines.size(); ++i)
        lines[i] += QStringLiteral("  ") + tails[i];
    return lines.join(QLatin1Char('\n'));
}

// The store's UTC time shown to the second.
QString Shown(const QString& utc) {
    // Keeps the first 19 characters, the ISO date and time to the second, dropping fractions and
    // any zone, and appends Z.
    return utc.isEmpty() ? QStringLiteral("-") : utc.left(19) + QLatin1Char('Z');
}

// Every store answer that could not be read fails as StoreUnavailable.
Failure Unreadable(const QString& why) {
    return {ExitCode::StoreUnavailable, why};
}

QJsonObject RunJson(const RunRow& r) {
    return {{QStringLiteral("kind"), RunKindName(r.kind)},
            {QStringLiteral("started_utc"), r.startedUtc},
            {QStringLiteral("finished_utc"), r.finishedUtc},
            {QStringLiteral("verdict"), r.verdict},
            {QStringLiteral("bench"), r.bench},
            {QStringLiteral("operator"), r.operatorName},
            {QStringLiteral("session_id"), r.sessionId},
            {QStringLiteral("path"), r.path},
            {QStringLiteral("sha256"), r.sha256}};
}

// Whole days from now to due, rounded down: negative when overdue.
int DaysLeft(const QDateTime& now, const QString& dueUtc) {
    const QDateTime due = QDateTime::fromString(dueUtc, Qt::ISODateWithMs);
    // The floor makes 36 hours left 1 day, and 12 hours past due -1, so a due time passed by any
    // part of a day counts as overdue by one day.
    return int(std::floor(double(now.secsTo(due)) / 86400.0));
}

QString DueState(const DueRow& row, const QDateTime& now) {
    if (row.dueUtc.isEmpty())
        return QStringLiteral("never passed");
    // The text uses the same day count that days_left carries in the JSON.
    const int days = DaysLeft(now, row.dueUtc);
    return days < 0 ? QStringLiteral("overdue by %1 day(s)").arg(-days)
                    : QStringLiteral("due in %1 day(s)").arg(days);
}

QJsonObject DueJson(const DueRow& row, const QDateTime& now) {
    // A transducer never passed has null due_utc and days_left and counts as overdue.
    const bool never = row.dueUtc.isEmpty();
    const auto text = [](const QString& value) {
        return value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value);
    };
    return {{QStringLiteral("serial"), row.serial},
            {QStringLiteral("type"), text(row.type)},
            {QStringLiteral("last_pass_utc"), text(row.lastPassUtc)},
            {QStringLiteral("interval_days"), row.intervalDays},
            {QStringLiteral("due_utc"), text(row.dueUtc)},
            {QStringLiteral("days_left"),
             never ? QJsonValue(QJsonValue::Null) : QJsonValue(DaysLeft(now, row.dueUtc))},
            {QStringLiteral("overdue"), never || DaysLeft(now, row.dueUtc) < 0}};
}

// --since as a UTC time: a date starts at local midnight; a time without a zone is local.
bool SinceUtc(const QString& text, QString* utc) {
    // An empty --since is accepted and leaves utc as it was, so the filter stays empty. A plain
    // date is tried first and starts at local midnight; anything else must parse as an ISO time,
    // and the result is passed through StoreTime.
    if (text.isEmpty())
        return true;
    const QDate date = QDate::fromString(text, Qt::ISODate);
    QDateTime time = date.isValid() ? date.startOfDay() : QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return false;
    *utc = StoreTime(time);
    return true;
}

// Failing to run the check is StoreUnavailable; a trail found broken is AuditBroken with the
// reason the verdict gives.
Failure VerifyTrail(Store& store) {
    AuditVerdict verdict;
    QString why;
    if (!store.VerifyAudit(&verdict, &why))
        return Unreadable(why);
    if (verdict.broken)
        return {ExitCode::AuditBroken,
                QStringLiteral("the audit trail is broken: ") + verdict.broken->reason};
    PrintOut(QStringLiteral("audit trail intact: %1 row(s) in order, every stored record as "
                            "recorded\nlast row %1, hash %2\n")
                 .arg(verdict.rows)
                 .arg(verdict.lastHash));
    return {};
}

Failure Import(Store& store, const QString& folder) {
    ImportCounts counts;
    QString why;
    if (!store.Import(folder, &counts, &why))
        return Unreadable(why);
    PrintOut(QStringLiteral("%1: %2 added, %3 changed, %4 already stored, %5 not records\n")
                 .arg(folder)
                 .arg(counts.added)
                 .arg(counts.changed)
                 .arg(counts.unchanged)
                 .arg(counts.skipped));
    return {};
}

Failure Sync(Store& store) {
    // The counts are printed even when entries remain; any entry left waiting makes the exit
    // StoreUnavailable, with the problem the sync reports.
    const SyncCounts counts = store.Sync();
    PrintOut(QStringLiteral("%1 sent, %2 waiting\n").arg(counts.sent).arg(counts.waiting));
    if (counts.waiting > 0)
        return Unreadable(QStringLiteral("%1 entries still wait in the local queue: %2")
                              .arg(counts.waiting)
                              .arg(counts.problem));
    return {};
}

Failure Info(Store& store) {
    const StoreInfo i = store.Info();
    QList<QStringList> rows{
        {QStringLiteral("store"), i.shown},
        {QStringLiteral("kind"), i.backend},
        {QStringLiteral("named by"), i.origin},
        {QStringLiteral("state"),
         i.online ? QStringLiteral("online") : QStringLiteral("offline: ") + i.problem}};
    // The store's own counts are shown only when it is online; the queue lines that follow are
    // shown either way.
    if (i.online)
        rows << QStringList{QStringLiteral("schema version"), QString::number(i.schemaVersion)}
             << QStringList{QStringLiteral("transducers"), QString::number(i.transducers)}
             << QStringList{QStringLiteral("runs"), QString::number(i.runs)}
             << QStringList{QStringLiteral("audit rows"), QString::number(i.auditRows)}
             << QStringList{QStringLiteral("references"), QString::number(i.references)}
             << QStringList{QStringLiteral("certificates"), QString::number(i.certificates)};
    rows << QStringList{QStringLiteral("local queue"), i.queuePath}
         << QStringList{QStringLiteral("waiting"), QString::number(i.pending)}
         << QStringList{QStringLiteral("waiting for other stores"), QString::number(i.pendingOther)}
         << QStringList{QStringLiteral("reserved numbers"), QString::number(i.reservedNumbers)};
    // Printed as name: value lines rather than through TextTable.
    QString text;
    for (const QStringList& row : rows)
        text += row[0] + QStringLiteral(": ") + row[1] + QLatin1Char('\n');
    PrintOut(text);
    return {};
}

} // namespace

Failure RunHistory(const CliOptions& o) {
    Failure failure;
    // History needs the store online; a history that cannot be read ends as StoreUnavailable.
    const std::unique_ptr<Store> store = OpenStore(o, true, &failure);
    if (!store)
        return failure;
    const QString serial = o.arguments.constFirst();
    QList<RunRow> runs;
    QString why;
    if (!store->History(serial, &runs, &why))
        return Unreadable(why);
    // With --json the runs go out as one JSON object and no table is printed.
    if (o.json) {
        QJsonArray array;
        for (const RunRow& r : runs)
            array.append(RunJson(r));
        PrintJson({{QStringLiteral("serial"), serial}, {QStringLiteral("runs"), array}});
        return {};
    }
    // Paths are kept out of the aligned columns and follow each row as its tail.
    QList<QStringList> rows{{"finished", "kind", "verdict", "bench", "operator"}};
    QStringList paths{QStringLiteral("path")};
    for (const RunRow& r : runs) {
        rows << QStringList{Shown(r.finishedUtc), RunKindName(r.kind), Cell(r.verdict),
                            Cell(r.bench), Cell(r.operatorName)};
        paths << Cell(r.path);
    }
    PrintOut(TableWithTails(rows, paths));
    // No runs still prints the header row and succeeds; the note goes to stderr so standard output
    // stays a table.
    if (runs.isEmpty())
        PrintErr(QStringLiteral("vesk-cli: the store holds no run of %1\n").arg(Cell(serial)));
    return {};
}

Failure RunDue(const CliOptions& o) {
    Failure failure;
    const std::unique_ptr<Store> store = OpenStore(o, true, &failure);
    if (!store)
        return failure;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<DueRow> due;
    QString why;
    // The store is asked for what falls due up to withinDays days from now, while days left are
    // counted from now itself.
    if (!store->Due(now.addDays(o.withinDays), &due, &why))
        return Unreadable(why);
    if (o.json) {
        QJsonArray array;
        for (const DueRow& row : due)
            array.append(DueJson(row, now));
        PrintJson({{QStringLiteral("within_days"), o.withinDays},
                   {QStringLiteral("transducers"), array}});
        return {};
    }
    QList<QStringList> rows{{"serial", "type", "last pass", "interval", "due", "state"}};
    for (const DueRow& row : due)
        rows << QStringList{Cell(row.serial),       Cell(row.type),
                            Shown(row.lastPassUtc), QString::number(row.intervalDays),
                            Shown(row.dueUtc),      DueState(row, now)};
    PrintOut(TextTable(rows));
    return {};
}

Failure RunAudit(const CliOptions& o) {
    AuditFilter filter{o.serial, QString()};
    // --since is parsed before the store is opened, so a malformed value fails as a usage error
    // without reaching the store.
    if (!SinceUtc(o.since, &filter.sinceUtc))
        return {ExitCode::Usage,
                QStringLiteral("--since takes a date (yyyy-MM-dd) or an ISO 8601 time")};
    Failure failure;
    const std::unique_ptr<Store> store = OpenStore(o, true, &failure);
    if (!store)
        return failure;
    // --verify checks the whole trail and ignores the filter.
    if (o.verifyTrail)
        return VerifyTrail(*store);
    QList<AuditRow> trail;
    QString why;
    if (!store->Audit(filter, &trail, &why))
        return Unreadable(why);
    QList<QStringList> rows{{"row", "time", "bench", "user", "event", "serial"}};
    // Details are tails too, so that a long one does not widen the columns.
    QStringList details{QStringLiteral("details")};
    for (const AuditRow& r : trail) {
        rows << QStringList{QString::number(r.seq), Shown(r.timeUtc), Cell(r.bench),
                            Cell(r.osUser),         Cell(r.event),    Cell(r.serial)};
        details << Cell(r.details);
    }
    PrintOut(TableWithTails(rows, details));
    return {};
}

Failure RunStore(const CliOptions& o) {
    const QString action = o.arguments.constFirst();
    const bool info = action == QLatin1String("info");
    const bool sync = action == QLatin1String("sync");
    Failure failure;
    // sync and info report on the queue as they find it; import needs the store itself.
    const std::unique_ptr<Store> store = OpenStore(o, !info && !sync, &failure, !sync);
    if (!store)
        return failure;
    if (info)
        return Info(*store);
    if (sync)
        return Sync(*store);
    // Without a folder, import reads RecordsRoot().
    return Import(*store, o.arguments.value(1, RecordsRoot()));
}
