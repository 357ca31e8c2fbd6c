/*
 * Implements the store. Each write becomes a StoreEntry that Submit applies in its own transaction
 * through TryApply. The entry goes to the local queue under this store's Target instead when the
 * store is offline, refuses it, or earlier entries still wait. online_ and problem_ are shared
 * state set by Connect and Guard. Sync drains the queue oldest first and stops at the first entry
 * not taken. Certificate numbers come from a counter table in one write transaction; on PostgreSQL
 * a successful online allocation also tops up a block in the queue file, drawn from when the store
 * cannot give one.
 */
#include "Store.h"

#include "StoreSchema.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

// Numbers a bench keeps for the time the server is away, topped up while it is there.
constexpr int kReservedBlock = 10;
// Five digits, matching CertificateNumber's zero padding; TakeNumbers refuses to go past it.
constexpr int kLastNumber = 99999;

// The effective user's account name, or USER when the passwd database has no entry for it.
QString OsUserName() {
    if (const passwd* entry = getpwuid(geteuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// With prefix "CAL" and seq 42 the tail is padded to 00042, giving "CAL-<year>-00042"; an empty
// prefix drops the leading part and its dash.
QString CertificateNumber(const QString& prefix, int year, int seq) {
    const QString tail = QStringLiteral("%1-%2").arg(year).arg(seq, 5, 10, QLatin1Char('0'));
    return prefix.isEmpty() ? tail : prefix + QLatin1Char('-') + tail;
}

QString Sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

// The queue file sits in dataRoot whichever backend is used; an empty bench name takes the host
// name.
Store::Store(const StoreOptions& options)
    : options_(options), queue_(options.dataRoot + QStringLiteral("/store-queue.sqlite")),
      bench_(options.bench.isEmpty() ? QSysInfo::machineHostName() : options.bench),
      osUser_(OsUserName()) {}

Store::~Store() = default;

// Null only when the location cannot be resolved. A store that fails to connect is still returned,
// offline, with problem_ set. Sync runs at open only when the store is connected and something
// waits.
std::unique_ptr<Store> Store::Open(const StoreOptions& options, QString* error) {
    std::unique_ptr<Store> store(new Store(options));
    if (!ResolveStoreLocation(options.location, options.lab, options.dataRoot, &store->location_,
                              error))
        return nullptr;
    store->Connect();
    if (options.syncAtOpen && store->online_ && store->PendingCount() > 0)
        store->Sync();
    return store;
}

void Store::Connect() {
    QString why;
    const bool opened = location_.backend == StoreLocation::Backend::Sqlite
                            ? db_.OpenSqlite(location_.sqlitePath, &why)
                            : db_.OpenPostgres(location_.conninfo, &why);
    // The store stays offline until the schema is ready, so every early return leaves online_
    // false.
    online_ = false;
    if (!opened) {
        problem_ = QStringLiteral("the store %1 cannot be reached: %2").arg(location_.Shown(), why);
        return;
    }
    try {
        PrepareStoreSchema(db_, location_.Shown());
        online_ = true;
        problem_.clear();
    } catch (const SqlFailure& failure) {
        // A refusal's text is kept as it stands, and any other gets the location in front. Either
        // way the connection is closed, so IsOpen is false while offline.
        problem_ = failure.refused ? failure.text
                                   : QStringLiteral("the store %1 cannot be used: %2")
                                         .arg(location_.Shown(), failure.text);
        db_.Close();
    }
}

QString Store::Target() const {
    // The key of this store's entries in the queue file, built from the location's text, so two
    // spellings of one connection count as two targets.
    return location_.backend == StoreLocation::Backend::Sqlite
               ? QStringLiteral("sqlite:") + location_.sqlitePath
               : QStringLiteral("postgresql:") + location_.conninfo;
}

bool Store::TryApply(const StoreEntry& entry, QString* why) {
    // At most two attempts. After a failure, an open connection means the statement was refused,
    // so TryApply gives up; a closed one means a lost connection, so it reconnects and tries once
    // more. If Connect fails, online_ ends the loop and why takes problem_.
    for (int attempt = 0; attempt < 2 && online_; ++attempt) {
        try {
            db_.BeginWrite();
            ApplyEntry(db_, entry);
            db_.Commit();
            return true;
        } catch (const SqlFailure& failure) {
            db_.Rollback();
            *why = failure.text;
            // A statement the store refused stays refused; a lost connection may come back.
            if (db_.IsOpen())
                return false;
            Connect();
        }
    }
    if (!online_)
        *why = problem_;
    return false;
}

StoreWrite Store::Submit(const StoreEntry& entry) {
    // Earlier entries go first, so that the trail keeps the order things happened in.
    if (online_ && PendingCount() > 0)
        Sync();
    // problem_ is empty while online, so why starts empty then.
    QString why = problem_;
    // Applied directly only when nothing waits after the Sync; otherwise the entry goes behind the
    // waiting ones.
    if (online_ && PendingCount() == 0 && TryApply(entry, &why))
        return {};
    // Online with an empty why means TryApply was skipped because entries still wait; a failed
    // TryApply has already set why.
    if (online_ && why.isEmpty())
        why = QStringLiteral("earlier entries wait in the queue");
    // Failed is returned only when the queue cannot keep the entry either.
    try {
        queue_.Push(Target(), entry);
        return {StoreWrite::Outcome::Queued, why};
    } catch (const SqlFailure& failure) {
        return {StoreWrite::Outcome::Failed,
                QStringLiteral("%1; the local queue %2 cannot keep it either: %3")
                    .arg(why, queue_.Path(), failure.text)};
    }
}

int Store::PendingCount() {
    try {
        // A queue that cannot be read counts as empty.
        return queue_.Count(Target());
    } catch (const SqlFailure&) {
        return 0;
    }
}

SyncCounts Store::Sync() {
    SyncCounts counts;
    // An offline store tries to reconnect first, so a Sync can bring it back online.
    if (!online_)
        Connect();
    try {
        while (online_) {
            const std::optional<StoreEntry> entry = queue_.First(Target());
            if (!entry)
                break;
            // Stops at the first entry not taken, leaving the later ones behind it. An entry
            // leaves the queue only after the store has applied it.
            if (!TryApply(*entry, &counts.problem))
                break;
            queue_.Remove(entry->id);
            ++counts.sent;
        }
    } catch (const SqlFailure& failure) {
        counts.problem = failure.text;
    }
    if (!online_)
        counts.problem = problem_;
    counts.waiting = PendingCount();
    // When nothing waits, the problem of the last attempt no longer holds anything back, so it is
    // cleared.
    if (counts.waiting == 0)
        counts.problem.clear();
    return counts;
}

StoreEntry Store::Entry(StoreEntry::Op op) const {
    return StoreEntry::Make(op, bench_, osUser_);
}

StoreEntry Store::RunEntry(RunKind kind, const QString& path, const QByteArray& content,
                           const RecordFacts& facts, bool imported,
                           const QDateTime& fallback) const {
    StoreEntry entry = Entry(StoreEntry::Op::Run);
    // started falls back to the finish time, then to fallback, and finished falls back to started.
    // A record with only finished_utc gets it as both times, and one with neither gets fallback
    // twice.
    const QString started = !facts.startedUtc.isEmpty()    ? facts.startedUtc
                            : !facts.finishedUtc.isEmpty() ? facts.finishedUtc
                                                           : StoreTime(fallback);
    const QString finished = facts.finishedUtc.isEmpty() ? started : facts.finishedUtc;
    const std::pair<const char*, QString> texts[] = {
        {"kind", RunKindName(kind)},
        {"path", path},
        {"sha256", Sha256(content)},
        {"serial", facts.serial},
        {"type", facts.type},
        {"version", facts.version},
        {"session_id", facts.sessionId},
        {"operator", facts.operatorName},
        {"verdict", facts.verdict},
        {"started_utc", started},
        {"finished_utc", finished},
    };
    for (const auto& [key, value] : texts)
        entry.data.insert(QLatin1String(key), value);
    if (facts.rangeLowKpa)
        entry.data.insert(QStringLiteral("range_low_kpa"), *facts.rangeLowKpa);
    if (facts.rangeHighKpa)
        entry.data.insert(QStringLiteral("range_high_kpa"), *facts.rangeHighKpa);
    entry.data.insert(QStringLiteral("imported"), imported);
    entry.data.insert(QStringLiteral("interval_days"), options_.lab.intervalDays);
    entry.content = content;
    return entry;
}

StoreWrite Store::RecordFile(RunKind kind, const QString& path) {
    QFile file(path);
    // A file that cannot be read, or that is no record, fails at once and is not queued.
    if (!file.open(QIODevice::ReadOnly))
        return {StoreWrite::Outcome::Failed,
                QStringLiteral("%1: %2").arg(path, file.errorString())};
    const QByteArray content = file.readAll();
    RecordFacts facts;
    QString why;
    if (!ReadRecordFacts(content, kind, &facts, &why))
        return {StoreWrite::Outcome::Failed, QStringLiteral("%1: %2").arg(path, why)};
    return Submit(RunEntry(kind, QFileInfo(path).absoluteFilePath(), content, facts, false,
                           QDateTime::currentDateTimeUtc()));
}

StoreWrite Store::AppendAudit(const QString& event, const QString& serial,
                              const QJsonObject& details) {
    StoreEntry entry = Entry(StoreEntry::Op::Audit);
    entry.data.insert(QStringLiteral("event"), event);
    entry.data.insert(QStringLiteral("serial"), serial);
    entry.data.insert(QStringLiteral("details"), details);
    return Submit(entry);
}

StoreWrite Store::RegisterReference(const ReferenceStandard& r) {
    StoreEntry entry = Entry(StoreEntry::Op::Reference);
    const std::pair<const char*, QString> texts[] = {
        {"name", r.name}, {"serial", r.serial},         {"certificate", r.certificate},
        {"due", r.due},   {"calibrated", r.calibrated}, {"uncertainty", r.uncertainty},
    };
    for (const auto& [key, value] : texts)
        entry.data.insert(QLatin1String(key), value);
    if (r.k)
        entry.data.insert(QStringLiteral("k"), *r.k);
    return Submit(entry);
}

StoreWrite Store::SetInterval(const QString& serial, int days) {
    StoreEntry entry = Entry(StoreEntry::Op::Interval);
    entry.data.insert(QStringLiteral("serial"), serial);
    entry.data.insert(QStringLiteral("interval_days"), days);
    return Submit(entry);
}

QStringList Store::TakeNumbers(const QString& prefix, int year, int count, bool reserve,
                               const QString& serial) {
    QStringList numbers;
    // The write lock makes reading and moving next_seq one step across benches, so two benches
    // never take the same numbers.
    db_.BeginWrite();
    try {
        // Creates a new prefix and year's counter at 1; an existing counter is kept as it is.
        db_.Run(QStringLiteral("INSERT INTO certificate_counter (prefix, year, next_seq) "
                               "VALUES (?, ?, 1) ON CONFLICT DO NOTHING"),
                {prefix, year});
        int first = 0;
        {
            Rows rows = db_.Select(QStringLiteral("SELECT next_seq FROM certificate_counter "
                                                  "WHERE prefix = ? AND year = ?"),
                                   {prefix, year});
            first = rows.Next() ? rows[0].toInt() : 0;
        }
        // With next_seq 99996 and count 10, the last number would be 100005, past kLastNumber, so
        // the whole request fails. chopped(6) strips "-00000" from the number built with seq 0,
        // leaving prefix and year.
        if (first < 1 || first + count - 1 > kLastNumber)
            throw SqlFailure{QStringLiteral("every certificate number of %1 is used")
                                 .arg(CertificateNumber(prefix, year, 0).chopped(6))};
        db_.Run(QStringLiteral("UPDATE certificate_counter SET next_seq = ? "
                               "WHERE prefix = ? AND year = ?"),
                {first + count, prefix, year});
        const QString now = StoreTime(QDateTime::currentDateTimeUtc());
        for (int seq = first; seq < first + count; ++seq) {
            numbers << CertificateNumber(prefix, year, seq);
            // Reserved rows carry no serial or issue time and issued rows carry both; every row
            // gets this bench and the same allocation time.
            db_.Run(QStringLiteral("INSERT INTO certificate_numbers (number, state, bench, serial, "
                                   "allocated_utc, issued_utc) VALUES (?, ?, ?, ?, ?, ?)"),
                    {numbers.constLast(),
                     reserve ? QStringLiteral("reserved") : QStringLiteral("issued"), bench_,
                     reserve ? QVariant() : QVariant(serial), now,
                     reserve ? QVariant() : QVariant(now)});
        }
        db_.Commit();
    } catch (...) {
        // The counter and the rows roll back together, so a failure takes no number.
        db_.Rollback();
        throw;
    }
    return numbers;
}

void Store::ReserveBlock(const QString& prefix, int year) {
    const QString target = Target();
    const int have = queue_.ReservedCount(target, prefix, year);
    // Tops up only below half a block. With 5 held, 10 is not below 10, so nothing is taken; with
    // 4 held, 6 more are taken.
    if (have * 2 >= kReservedBlock)
        return;
    queue_.AddReserved(target, prefix, year,
                       TakeNumbers(prefix, year, kReservedBlock - have, true, QString()));
}

bool Store::AllocateCertificateNumber(const QString& serial, QString* number, QString* error) {
    number->clear();
    const QString prefix = options_.lab.prefix;
    // The year comes from the local date; counters and reserved numbers are kept per year.
    const int year = QDate::currentDate().year();
    QString why = problem_;
    if (online_) {
        try {
            *number = TakeNumbers(prefix, year, 1, false, serial).constFirst();
        } catch (const SqlFailure& failure) {
            // A lost connection is reopened at once for later writes, but this number still comes
            // from the reserved block.
            why = failure.text;
            if (!db_.IsOpen())
                Connect();
        }
        if (!number->isEmpty()) {
            // Only a bench that numbers certificates keeps a block; a failure leaves it as it is.
            if (location_.backend == StoreLocation::Backend::Postgres)
                Guard([&] { ReserveBlock(prefix, year); }, nullptr);
            return true;
        }
    }
    // Reached offline, or when the online allocation failed. UseReserved takes a reserved number
    // and queues this entry with it in one transaction.
    StoreEntry entry = Entry(StoreEntry::Op::Certificate);
    entry.data.insert(QStringLiteral("serial"), serial);
    try {
        *number = queue_.UseReserved(Target(), prefix, year, entry);
    } catch (const SqlFailure& failure) {
        // Appended, so the message gives both the store's reason and the queue's.
        why += QStringLiteral("; the local queue: ") + failure.text;
    }
    if (!number->isEmpty())
        return true;
    *error = QStringLiteral("no certificate number can be given: %1, and this bench has no number "
                            "of %2 reserved")
                 .arg(why)
                 .arg(year);
    return false;
}

bool Store::Guard(const std::function<void()>& work, QString* error) {
    // Offline work is not tried. A null error means the caller drops the reason.
    if (!online_) {
        if (error)
            *error = problem_;
        return false;
    }
    try {
        work();
        return true;
    } catch (const SqlFailure& failure) {
        // Ends any transaction the work left open; outside one this does nothing.
        db_.Rollback();
        if (error)
            *error = failure.text;
        // A closed connection takes the store offline, so later writes go to the queue until
        // Connect runs again.
        if (!db_.IsOpen()) {
            online_ = false;
            problem_ = QStringLiteral("the store %1 cannot be reached: %2")
                           .arg(location_.Shown(), failure.text);
        }
        return false;
    }
}
