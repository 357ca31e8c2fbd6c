/*
 * Keeps, in one SQLite file, the entries waiting for their store and the certificate numbers
 * reserved per target, prefix and year. Every public method calls Ready first. Methods that only
 * read pass false, so a missing file reads as empty and is not created, while writers pass true.
 * Entries are ordered by seq, so First gives a target's oldest entry and Remove drops it by id
 * once it has been sent. UseReserved deletes a reserved number and queues the entry carrying it in
 * one write transaction, so both happen or neither does.
 */
#include "LocalQueue.h"

#include "RecordFacts.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace {

// These run on every open; IF NOT EXISTS keeps the rows of an existing file. The index on (target,
// seq) serves First's lookup of a target's oldest entry. number is the primary key of
// reserved_numbers, so a number can be reserved only once across all targets.
const char* const kTables[] = {
    // AUTOINCREMENT: a number is never given twice, so the order holds across removals.
    "CREATE TABLE IF NOT EXISTS entries (seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT UNIQUE "
    "NOT NULL, target TEXT NOT NULL, op TEXT NOT NULL, data TEXT NOT NULL, content BLOB, "
    "queued_utc TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS entries_target ON entries (target, seq)",
    "CREATE TABLE IF NOT EXISTS reserved_numbers (number TEXT PRIMARY KEY, target TEXT NOT NULL, "
    "prefix TEXT NOT NULL, year INTEGER NOT NULL)",
};

} // namespace

bool LocalQueue::Ready(bool create) {
    // The connection stays open for the queue's life, so later calls skip the file check. A failed
    // open is thrown, since false means only that there is no file to read.
    if (db_.IsOpen())
        return true;
    if (!create && !QFileInfo::exists(path_))
        return false;
    QString error;
    if (!db_.OpenSqlite(path_, &error))
        throw SqlFailure{error};
    for (const char* sql : kTables)
        db_.Exec(QLatin1String(sql));
    return true;
}

// No Ready here, so the insert can join UseReserved's transaction. data is kept as compact JSON
// text that First parses back. A repeated entry.id breaks the UNIQUE column, and the Run throws.
void LocalQueue::PushLocked(const QString& target, const StoreEntry& entry) {
    db_.Run(QStringLiteral("INSERT INTO entries (id, target, op, data, content, queued_utc) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {entry.id, target, StoreOpName(entry.op),
             QString::fromUtf8(QJsonDocument(entry.data).toJson(QJsonDocument::Compact)),
             entry.content, StoreTime(QDateTime::currentDateTimeUtc())});
}

void LocalQueue::Push(const QString& target, const StoreEntry& entry) {
    Ready(true);
    PushLocked(target, entry);
}

int LocalQueue::Count(const QString& target) {
    if (!Ready(false))
        return 0;
    Rows rows =
        db_.Select(QStringLiteral("SELECT count(*) FROM entries WHERE target = ?"), {target});
    return rows.Next() ? rows[0].toInt() : 0;
}

int LocalQueue::CountAll() {
    if (!Ready(false))
        return 0;
    Rows rows = db_.Select(QStringLiteral("SELECT count(*) FROM entries"));
    return rows.Next() ? rows[0].toInt() : 0;
}

std::optional<StoreEntry> LocalQueue::First(const QString& target) {
    if (!Ready(false))
        return std::nullopt;
    Rows rows = db_.Select(QStringLiteral("SELECT id, op, data, content FROM entries "
                                          "WHERE target = ? ORDER BY seq LIMIT 1"),
                           {target});
    if (!rows.Next())
        return std::nullopt;
    StoreEntry entry;
    entry.id = rows.Text(0);
    // An unknown op name throws instead of skipping the row, so the entry is neither sent nor
    // removed and stays at the head of its target.
    if (!StoreOpFromName(rows.Text(1), &entry.op))
        throw SqlFailure{QStringLiteral("%1: entry %2 has an unknown kind \"%3\"")
                             .arg(path_, entry.id, rows.Text(1))};
    // Data that is not a JSON object comes back as an empty object, without an error.
    entry.data = QJsonDocument::fromJson(rows.Text(2).toUtf8()).object();
    entry.content = rows[3].toByteArray();
    return entry;
}

void LocalQueue::Remove(const QString& id) {
    Ready(true);
    // An id that is not queued changes no row.
    db_.Run(QStringLiteral("DELETE FROM entries WHERE id = ?"), {id});
}

void LocalQueue::AddReserved(const QString& target, const QString& prefix, int year,
                             const QStringList& numbers) {
    Ready(true);
    // One transaction, so a failed insert, such as a number already reserved, also undoes the
    // clearing of past years; a block is never half added.
    db_.BeginWrite();
    try {
        // Numbers of past years can no longer be used: they stay skipped.
        db_.Run(QStringLiteral("DELETE FROM reserved_numbers WHERE target = ? AND year < ?"),
                {target, year});
        for (const QString& number : numbers)
            db_.Run(QStringLiteral("INSERT INTO reserved_numbers (number, target, prefix, year) "
                                   "VALUES (?, ?, ?, ?)"),
                    {number, target, prefix, year});
        db_.Commit();
    } catch (...) {
        db_.Rollback();
        throw;
    }
}

int LocalQueue::ReservedCount(const QString& target, const QString& prefix, int year) {
    if (!Ready(false))
        return 0;
    Rows rows = db_.Select(QStringLiteral("SELECT count(*) FROM reserved_numbers WHERE "
                                          "target = ? AND prefix = ? AND year = ?"),
                           {target, prefix, year});
    return rows.Next() ? rows[0].toInt() : 0;
}

QString LocalQueue::UseReserved(const QString& target, const QString& prefix, int year,
                                StoreEntry entry) {
    // Without a file no number can be reserved, so the empty result needs no file created.
    if (!Ready(false))
        return QString();
    db_.BeginWrite();
    try {
        QString number;
        {
            // The block ends the Rows before the DELETE runs, as Database requires. The lowest
            // number is taken in text order.
            Rows rows = db_.Select(QStringLiteral("SELECT number FROM reserved_numbers WHERE "
                                                  "target = ? AND prefix = ? AND year = ? "
                                                  "ORDER BY number LIMIT 1"),
                                   {target, prefix, year});
            if (rows.Next())
                number = rows.Text(0);
        }
        // With none left, the transaction commits unchanged and the empty text is returned. entry
        // is a copy, so inserting number leaves the caller's entry untouched.
        if (!number.isEmpty()) {
            db_.Run(QStringLiteral("DELETE FROM reserved_numbers WHERE number = ?"), {number});
            entry.data.insert(QStringLiteral("number"), number);
            PushLocked(target, entry);
        }
        db_.Commit();
        return number;
    } catch (...) {
        db_.Rollback();
        throw;
    }
}
