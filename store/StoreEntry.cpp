/*
 * Applies one StoreEntry to the database. ApplyEntry first records the entry's id in
 * applied_entries, so a replayed id returns Unchanged; it then dispatches on op to a handler for
 * runs, audit rows, reference standards, calibration intervals or certificate numbers. Each
 * handler that changes something appends a row to the hash-chained audit table through
 * AppendAudit, which reads the newest row's seq and hash and chains the new row onto it. The run
 * and interval handlers also keep the transducers table current, deriving due_utc from the latest
 * passing verification plus the interval. All of it runs inside the caller's write transaction,
 * which the read-then-insert steps depend on.
 */
#include "StoreEntry.h"

#include "AuditChain.h"
#include "RecordFacts.h"

#include <QJsonDocument>
#include <QUuid>

namespace {

// Indexed by int(Op), so the order must follow StoreEntry::Op: Run, Audit, Reference, Interval,
// Certificate. StoreOpFromName's loop bound of 5 counts these names.
const char* const kOpNames[] = {"run", "audit", "reference", "interval", "certificate"};

// Turns a null QString into an empty one, for columns written as text rather than NULL. For
// example, a run without a serial stores ''.
QString NotNull(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

// Yields an empty QString when the key is missing or its value is not a JSON string.
QString Field(const QJsonObject& data, const char* key) {
    return data.value(QLatin1String(key)).toString();
}

// NULL for an empty text, so that "unknown" is one thing in the tables.
QVariant Optional(const QJsonObject& data, const char* key) {
    const QString text = Field(data, key);
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Keeps only a JSON number. A missing value, or a number sent as text such as "0.5", becomes NULL.
QVariant OptionalNumber(const QJsonObject& data, const char* key) {
    const QJsonValue value = data.value(QLatin1String(key));
    return value.isDouble() ? QVariant(value.toDouble()) : QVariant();
}

// A null QVariant becomes JSON null, so a NULL column and an empty field compare equal in audit
// details.
QJsonValue JsonOf(const QVariant& value) {
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue::fromVariant(value);
}

// The {old, new} pair that audit details use for a changed value.
QJsonObject OldNew(const QJsonValue& old, const QJsonValue& now) {
    return {{QStringLiteral("old"), old}, {QStringLiteral("new"), now}};
}

// Chains a new audit row onto the newest one: seq is one past the last seq, and prevHash is the
// last row's hash. With no rows, the default seq is incremented and prevHash stays the genesis
// hash. The hash is computed by AuditRowHash from the row as filled in, so every field must be set
// before that call and stored as it was hashed.
void AppendAudit(Database& db, const QJsonObject& data, const QString& event, const QString& serial,
                 const QJsonObject& details) {
    AuditRow row;
    // Stands as the previous hash while the table is still empty.
    row.prevHash = AuditGenesisHash();
    {
        Rows last =
            db.Select(QStringLiteral("SELECT seq, hash FROM audit ORDER BY seq DESC LIMIT 1"));
        if (last.Next()) {
            row.seq = last[0].toLongLong();
            row.prevHash = last.Text(1);
        }
    }
    ++row.seq;
    row.timeUtc = Field(data, "time_utc");
    row.bench = Field(data, "bench");
    row.osUser = Field(data, "os_user");
    row.event = event;
    row.serial = serial;
    // Serialised once in compact form; the same text is both hashed and stored.
    row.details = QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact));
    row.hash = AuditRowHash(row);
    // NotNull writes absent texts as '' rather than NULL. event, details and the hashes go in as
    // built.
    db.Run(QStringLiteral("INSERT INTO audit (seq, time_utc, bench, os_user, event, serial, "
                          "details, prev_hash, hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           {row.seq, NotNull(row.timeUtc), NotNull(row.bench), NotNull(row.osUser), row.event,
            NotNull(row.serial), row.details, row.prevHash, row.hash});
}

// Returns lastPass plus intervalDays in StoreTime form, or an empty string when nothing has
// passed. For example, a pass at time P with a 365-day interval gives P + 365 days.
QString DueAfter(const QString& lastPass, int intervalDays) {
    if (lastPass.isEmpty())
        return QString();
    return StoreTime(QDateTime::fromString(lastPass, Qt::ISODateWithMs).addDays(intervalDays));
}

// A transducers row as ReadTransducer returns it. type, version and the ranges stay QVariant, so
// NULL columns are written back as NULL.
struct TransducerRow {
    QVariant type, version, rangeLow, rangeHigh;
    QString firstSeen, lastSeen, lastPass;
    int intervalDays = 0;
};

// Fills row and returns true when serial has a row. interval_days is column 6 and last_pass_utc
// column 7, so they are taken out of select order to fit the struct.
bool ReadTransducer(Database& db, const QString& serial, TransducerRow* row) {
    Rows rows = db.Select(QStringLiteral("SELECT type, version, range_low_kpa, range_high_kpa, "
                                         "first_seen_utc, last_seen_utc, interval_days, "
                                         "last_pass_utc FROM transducers WHERE serial = ?"),
                          {serial});
    // Returning false leaves row untouched, so the caller keeps its defaults.
    if (!rows.Next())
        return false;
    *row = {rows[0],      rows[1],      rows[2],      rows[3],
            rows.Text(4), rows.Text(5), rows.Text(7), rows[6].toInt()};
    return true;
}

// Issues an UPDATE when exists is true, else an INSERT. Both statements put serial last, so one
// values list serves both. due_utc is derived here from lastPass and intervalDays; it is NULL,
// like last_pass_utc, when nothing has passed.
void WriteTransducer(Database& db, const QString& serial, const TransducerRow& t, bool exists) {
    const QVariantList values{t.type,
                              t.version,
                              t.rangeLow,
                              t.rangeHigh,
                              t.firstSeen,
                              t.lastSeen,
                              t.intervalDays,
                              t.lastPass.isEmpty() ? QVariant() : t.lastPass,
                              t.lastPass.isEmpty() ? QVariant()
                                                   : DueAfter(t.lastPass, t.intervalDays),
                              serial};
    db.Run(exists ? QStringLiteral("UPDATE transducers SET type = ?, version = ?, "
                                   "range_low_kpa = ?, range_high_kpa = ?, first_seen_utc = ?, "
                                   "last_seen_utc = ?, interval_days = ?, last_pass_utc = ?, "
                                   "due_utc = ? WHERE serial = ?")
                  : QStringLiteral("INSERT INTO transducers (type, version, range_low_kpa, "
                                   "range_high_kpa, first_seen_utc, last_seen_utc, interval_days, "
                                   "last_pass_utc, due_utc, serial) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
           values);
}

// The transducer as its newest run describes it; its due date from its latest passing
// verification (an as-left verification is one).
void NoteTransducer(Database& db, const QJsonObject& data) {
    // A run without a serial leaves the transducers table alone.
    const QString serial = Field(data, "serial");
    if (serial.isEmpty())
        return;
    const QString time = Field(data, "finished_utc");
    TransducerRow t;
    const bool exists = ReadTransducer(db, serial, &t);
    // A new transducer uses the run's finish time as first and last seen. It takes its interval
    // from the run's interval_days, or 0 when that is absent.
    if (!exists) {
        t.firstSeen = t.lastSeen = time;
        t.intervalDays = data.value(QStringLiteral("interval_days")).toInt();
    }
    // Only a run at least as new as the last one seen may overwrite the descriptive fields, and a
    // field the run leaves empty keeps its stored value. An older run that arrives late only moves
    // firstSeen. Times are compared as strings.
    if (time >= t.lastSeen) {
        const auto newer = [](QVariant& kept, const QVariant& seen) {
            if (!seen.isNull())
                kept = seen;
        };
        newer(t.type, Optional(data, "type"));
        newer(t.version, Optional(data, "version"));
        newer(t.rangeLow, OptionalNumber(data, "range_low_kpa"));
        newer(t.rangeHigh, OptionalNumber(data, "range_high_kpa"));
        t.lastSeen = time;
    }
    // Moves firstSeen back for an older run. For example, with first seen at T2 and this run at T1
    // < T2, firstSeen becomes T1.
    t.firstSeen = std::min(t.firstSeen, time);
    // From the runs themselves, so that a record changed in place counts as it is now.
    {
        // Runs after ApplyRun has written the run's own row, so a pass that was just stored
        // counts. A pass whose record changed to a failure stops counting.
        Rows last = db.Select(QStringLiteral("SELECT max(finished_utc) FROM runs WHERE serial = ? "
                                             "AND kind = ? AND verdict = 'pass'"),
                              {serial, RunKindName(RunKind::Verification)});
        t.lastPass = last.Next() ? last.Text(0) : QString();
    }
    WriteTransducer(db, serial, t, exists);
}

// The audit details of a run. RecordedFiles keys on path and reads sha256 as plain text for added
// and imported rows.
QJsonObject RunDetails(const QJsonObject& data) {
    return {{QStringLiteral("kind"), Field(data, "kind")},
            {QStringLiteral("path"), Field(data, "path")},
            {QStringLiteral("sha256"), Field(data, "sha256")},
            {QStringLiteral("verdict"), Field(data, "verdict")}};
}

// Checks content first: if any run already holds this sha256, the entry is Unchanged, wherever
// that run is stored. Otherwise a run at the same bench and path is updated in place, contents
// included (Changed), or a new run is inserted (Added). Either way, one audit row is appended and
// the transducer is refreshed.
EntryOutcome ApplyRun(Database& db, const StoreEntry& entry) {
    const QJsonObject& data = entry.data;
    const QString sha = Field(data, "sha256");
    {
        Rows same = db.Select(QStringLiteral("SELECT id FROM runs WHERE sha256 = ?"), {sha});
        if (same.Next())
            return EntryOutcome::Unchanged;
    }
    qint64 id = -1;
    QString oldSha, oldVerdict;
    {
        Rows before = db.Select(
            QStringLiteral("SELECT id, sha256, verdict FROM runs WHERE bench = ? AND path = ?"),
            {Field(data, "bench"), Field(data, "path")});
        if (before.Next()) {
            id = before[0].toLongLong();
            oldSha = before.Text(1);
            oldVerdict = before.Text(2);
        }
    }
    // Matches the leading placeholders of both statements. The UPDATE appends the id; the INSERT
    // appends bench and path.
    QVariantList values{Field(data, "kind"),          NotNull(Field(data, "serial")),
                        Optional(data, "session_id"), Optional(data, "operator"),
                        Field(data, "started_utc"),   Field(data, "finished_utc"),
                        Optional(data, "verdict"),    sha,
                        Field(data, "time_utc")};
    if (id >= 0) {
        db.Run(QStringLiteral("UPDATE runs SET kind = ?, serial = ?, session_id = ?, operator = ?, "
                              "started_utc = ?, finished_utc = ?, verdict = ?, sha256 = ?, "
                              "recorded_utc = ? WHERE id = ?"),
               values << id);
        db.Run(QStringLiteral("UPDATE run_contents SET content = ? WHERE run_id = ?"),
               {entry.content, id});
        QJsonObject details = RunDetails(data);
        // For a change, sha256 and verdict replace RunDetails' plain values with {old, new} pairs.
        // RecordedFiles takes "new" from here.
        details.insert(QStringLiteral("sha256"), OldNew(oldSha, sha));
        details.insert(QStringLiteral("verdict"), OldNew(oldVerdict, Field(data, "verdict")));
        AppendAudit(db, data, QStringLiteral("record changed"), Field(data, "serial"), details);
    } else {
        db.Run(QStringLiteral("INSERT INTO runs (kind, serial, session_id, operator, started_utc, "
                              "finished_utc, verdict, sha256, recorded_utc, bench, path) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               values << Field(data, "bench") << Field(data, "path"));
        // Finds the new run's id again by bench and path, the pair that identifies a stored file.
        db.Run(QStringLiteral("INSERT INTO run_contents (run_id, content) SELECT id, ? FROM runs "
                              "WHERE bench = ? AND path = ?"),
               {entry.content, Field(data, "bench"), Field(data, "path")});
        // An entry flagged imported is logged as "record imported", otherwise as "record added".
        // The trail check treats both as additions.
        const bool imported = data.value(QStringLiteral("imported")).toBool();
        AppendAudit(db, data,
                    imported ? QStringLiteral("record imported") : QStringLiteral("record added"),
                    Field(data, "serial"), RunDetails(data));
    }
    NoteTransducer(db, data);
    return id >= 0 ? EntryOutcome::Changed : EntryOutcome::Added;
}

// Passes the entry's own event, serial and details to the chain. Every entry adds one row, so the
// result is Added.
EntryOutcome ApplyAudit(Database& db, const StoreEntry& entry) {
    AppendAudit(db, entry.data, Field(entry.data, "event"), Field(entry.data, "serial"),
                entry.data.value(QStringLiteral("details")).toObject());
    return EntryOutcome::Added;
}

// Gives the column order of the reference select and of both write statements. Index 5, k, is the
// only numeric field.
const char* const kReferenceFields[] = {"serial",     "due",         "certificate",
                                        "calibrated", "uncertainty", "k"};

// Compares the stored row with the entry as JSON, with null standing for empty on both sides. An
// entry that repeats the stored values is Unchanged and writes no audit row. Otherwise the row is
// updated or inserted by name, and the audit row logs old (null for a new name) and new.
EntryOutcome ApplyReference(Database& db, const StoreEntry& entry) {
    const QJsonObject& data = entry.data;
    const QString name = Field(data, "name");
    QJsonObject old;
    bool exists = false;
    {
        Rows rows = db.Select(QStringLiteral("SELECT serial, due, certificate, calibrated, "
                                             "uncertainty, k FROM reference_standards "
                                             "WHERE name = ?"),
                              {name});
        exists = rows.Next();
        // Fills old only when a row exists; otherwise the loop stops at once.
        for (int i = 0; exists && i < 6; ++i)
            old.insert(QLatin1String(kReferenceFields[i]), JsonOf(rows[i]));
    }
    QJsonObject now;
    QVariantList values;
    for (const char* key : kReferenceFields) {
        // Takes k only as a JSON number and every other field only as non-empty text.
        const QVariant value = QLatin1String(key) == QLatin1String("k") ? OptionalNumber(data, key)
                                                                        : Optional(data, key);
        now.insert(QLatin1String(key), JsonOf(value));
        values << value;
    }
    // Leaves updated_utc out of the comparison, so only a changed value counts.
    if (exists && old == now)
        return EntryOutcome::Unchanged;
    // time_utc and name follow the six values, in the order of both statements' placeholders.
    values << Field(data, "time_utc") << name;
    db.Run(exists ? QStringLiteral("UPDATE reference_standards SET serial = ?, due = ?, "
                                   "certificate = ?, calibrated = ?, uncertainty = ?, k = ?, "
                                   "updated_utc = ? WHERE name = ?")
                  : QStringLiteral("INSERT INTO reference_standards (serial, due, certificate, "
                                   "calibrated, uncertainty, k, updated_utc, name) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
           values);
    AppendAudit(db, data, QStringLiteral("reference changed"), QString(),
                {{QStringLiteral("name"), name},
                 {QStringLiteral("old"), exists ? QJsonValue(old) : QJsonValue(QJsonValue::Null)},
                 {QStringLiteral("new"), now}});
    return exists ? EntryOutcome::Changed : EntryOutcome::Added;
}

// Sets a transducer's calibration interval, creating the row if the serial is unknown; an equal
// interval is Unchanged. The audit row holds the interval and due date before and after. For
// example, a pass at P moving from 365 to 180 days logs due P+365 days → P+180 days.
EntryOutcome ApplyInterval(Database& db, const StoreEntry& entry) {
    const QJsonObject& data = entry.data;
    const QString serial = Field(data, "serial");
    const int days = data.value(QStringLiteral("interval_days")).toInt();
    TransducerRow t;
    const bool exists = ReadTransducer(db, serial, &t);
    if (exists && t.intervalDays == days)
        return EntryOutcome::Unchanged;
    // Computed before the interval changes. For an unknown serial, lastPass is empty, so the old
    // due date is null.
    const QString oldDue = DueAfter(t.lastPass, t.intervalDays);
    // A new row takes the entry's time as first and last seen, with no type, version or range.
    if (!exists)
        t.firstSeen = t.lastSeen = Field(data, "time_utc");
    const int oldDays = t.intervalDays;
    t.intervalDays = days;
    WriteTransducer(db, serial, t, exists);
    AppendAudit(db, data, QStringLiteral("interval changed"), serial,
                {{QStringLiteral("interval_days"),
                  OldNew(exists ? QJsonValue(oldDays) : QJsonValue(QJsonValue::Null), days)},
                 {QStringLiteral("due_utc"),
                  OldNew(oldDue.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(oldDue),
                         t.lastPass.isEmpty() ? QJsonValue(QJsonValue::Null)
                                              : QJsonValue(DueAfter(t.lastPass, days)))}});
    return exists ? EntryOutcome::Changed : EntryOutcome::Added;
}

// A number from the bench's reserved block, used while the server was away.
EntryOutcome ApplyCertificate(Database& db, const StoreEntry& entry) {
    const QJsonObject& data = entry.data;
    const QVariantList values{Optional(data, "serial"), Field(data, "time_utc"),
                              Field(data, "number")};
    // Run returns the number of affected rows: a number not yet in the table updates nothing and
    // falls through to the insert. The insert uses the entry's time as both issue and allocation
    // time.
    if (db.Run(QStringLiteral("UPDATE certificate_numbers SET state = 'issued', serial = ?, "
                              "issued_utc = ? WHERE number = ?"),
               values) > 0)
        return EntryOutcome::Changed;
    db.Run(QStringLiteral("INSERT INTO certificate_numbers (serial, issued_utc, number, state, "
                          "bench, allocated_utc) VALUES (?, ?, ?, 'issued', ?, ?)"),
           QVariantList(values) << Field(data, "bench") << Field(data, "time_utc"));
    return EntryOutcome::Added;
}

} // namespace

// Stamps the entry with a fresh UUID, which ApplyEntry uses to spot replays, and with the current
// UTC time in StoreTime form. The caller adds the op's own fields to data.
StoreEntry StoreEntry::Make(Op op, const QString& bench, const QString& osUser) {
    StoreEntry entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.op = op;
    entry.data = {{QStringLiteral("time_utc"), StoreTime(QDateTime::currentDateTimeUtc())},
                  {QStringLiteral("bench"), bench},
                  {QStringLiteral("os_user"), osUser}};
    return entry;
}

// op must be one of the five Ops; its value indexes kOpNames directly.
QString StoreOpName(StoreEntry::Op op) {
    return QLatin1String(kOpNames[int(op)]);
}

// Matches names case-sensitively. For an unknown name it returns false and leaves op untouched.
bool StoreOpFromName(const QString& name, StoreEntry::Op* op) {
    for (int i = 0; i < 5; ++i)
        if (name == QLatin1String(kOpNames[i])) {
            *op = StoreEntry::Op(i);
            return true;
        }
    return false;
}

// The applied_entries insert guards against replays: a duplicate id inserts no row, Run returns 0,
// and nothing else is applied. It shares the caller's transaction, so if a handler throws and the
// caller rolls back, the id goes too.
EntryOutcome ApplyEntry(Database& db, const StoreEntry& entry) {
    if (db.Run(QStringLiteral("INSERT INTO applied_entries (id, applied_utc) VALUES (?, ?) "
                              "ON CONFLICT DO NOTHING"),
               {entry.id, StoreTime(QDateTime::currentDateTimeUtc())}) == 0)
        return EntryOutcome::Unchanged;
    using Apply = EntryOutcome (*)(Database&, const StoreEntry&);
    // Indexed by int(op), in StoreEntry::Op order, like kOpNames.
    const Apply apply[] = {ApplyRun, ApplyAudit, ApplyReference, ApplyInterval, ApplyCertificate};
    return apply[int(entry.op)](db, entry);
}
