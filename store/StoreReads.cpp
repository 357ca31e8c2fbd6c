// The store's answers: a transducer's history, what is due, the audit trail and its check, the
// reference register, and what the store holds.
#include "Store.h"

#include "StoreSchema.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonDocument>

namespace {

// Where each stored file's latest audit row says it is, and with which SHA-256.
class RecordedFiles {
public:
    // Only "record added", "record imported" and "record changed" rows describe a file. An
    // addition holds sha256 as text, a change as an {old, new} pair. Rows arrive in seq order, so
    // the newest row for a bench and path wins.
    void Note(const AuditRow& row) {
        const bool added = row.event == QLatin1String("record added") ||
                           row.event == QLatin1String("record imported");
        if (!added && row.event != QLatin1String("record changed"))
            return;
        const QJsonObject details = QJsonDocument::fromJson(row.details.toUtf8()).object();
        const QJsonValue sha = details.value(QStringLiteral("sha256"));
        sha256_[Key(row.bench, details.value(QStringLiteral("path")).toString())] =
            added ? sha.toString() : sha.toObject().value(QStringLiteral("new")).toString();
    }

    // Why the stored run does not hold what the trail recorded; empty when it does.
    QString Check(const QString& bench, const QString& path, const QString& sha256,
                  const QByteArray& content) const {
        // Runs three checks in order: the bytes against the run's own sha256 column, then whether
        // the trail ever saw this bench and path, then whether the trail's latest sha256 equals
        // the column.
        const QString hashed = QString::fromLatin1(
            QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        if (hashed != sha256)
            return QStringLiteral("its content does not match its SHA-256");
        const auto found = sha256_.constFind(Key(bench, path));
        if (found == sha256_.constEnd())
            return QStringLiteral("the audit trail never recorded it");
        if (*found != sha256)
            return QStringLiteral("its SHA-256 is not the one the audit trail recorded");
        return QString();
    }

private:
    // A newline separates bench from path in the key.
    static QString Key(const QString& bench, const QString& path) {
        return bench + QLatin1Char('\n') + path;
    }

    QHash<QString, QString> sha256_;
};

// Why a run's columns (from kind on, as VerifyAudit selects them) are not what its content says;
// empty when they are. A time the content does not give was taken from elsewhere and is not
// compared.
QString FactsDiffer(const Rows& run, const QByteArray& content) {
    RecordFacts facts;
    QString why;
    // The stored kind (column 5) guides how the content is read. Columns 6 to 11 hold serial,
    // session id, operator, verdict, start and end, in the order of said.
    if (!ReadRecordFacts(content, RunKindFromName(run.Text(5)), &facts, &why))
        return QStringLiteral("its content is no record: ") + why;
    const std::pair<const char*, QString> said[] = {
        {"serial", facts.serial},         {"session id", facts.sessionId},
        {"operator", facts.operatorName}, {"verdict", facts.verdict},
        {"start", facts.startedUtc},      {"end", facts.finishedUtc},
    };
    for (int i = 0; i < 6; ++i) {
        const QString stored = run.Text(6 + i);
        // Start and end (indices 4 and 5) are not compared when the content gives none. For
        // example, a record with no end time passes whatever end was stored.
        const bool time = i >= 4;
        if (stored != said[i].second && !(time && said[i].second.isEmpty()))
            return QStringLiteral("its %1 reads \"%2\", its content \"%3\"")
                .arg(QLatin1String(said[i].first), stored, said[i].second);
    }
    return QString();
}

// Follows the column order of kAuditColumns.
AuditRow ReadAuditRow(const Rows& rows) {
    AuditRow row;
    row.seq = rows[0].toLongLong();
    row.timeUtc = rows.Text(1);
    row.bench = rows.Text(2);
    row.osUser = rows.Text(3);
    row.event = rows.Text(4);
    row.serial = rows.Text(5);
    row.details = rows.Text(6);
    row.prevHash = rows.Text(7);
    row.hash = rows.Text(8);
    return row;
}

const char* const kAuditColumns =
    "SELECT seq, time_utc, bench, os_user, event, serial, details, prev_hash, hash FROM audit ";

// table may carry a WHERE clause, as Info's count of issued certificates does; it is joined in as
// text.
qint64 Count(Database& db, const char* table) {
    Rows rows = db.Select(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table));
    return rows.Next() ? rows[0].toLongLong() : 0;
}

} // namespace

// Lists runs newest first by finished time, with id breaking ties. A kind that cannot be read
// comes back as Verification.
bool Store::History(const QString& serial, QList<RunRow>* out, QString* error) {
    return Guard(
        [&] {
            out->clear();
            Rows rows = db_.Select(
                QStringLiteral("SELECT id, kind, serial, session_id, bench, operator, verdict, "
                               "path, sha256, started_utc, finished_utc FROM runs "
                               "WHERE serial = ? ORDER BY finished_utc DESC, id DESC"),
                {serial});
            while (rows.Next())
                out->append({rows[0].toLongLong(),
                             RunKindFromName(rows.Text(1)).value_or(RunKind::Verification),
                             rows.Text(2), rows.Text(3), rows.Text(4), rows.Text(5), rows.Text(6),
                             rows.Text(7), rows.Text(8), rows.Text(9), rows.Text(10)});
        },
        error);
}

// "due_utc IS NOT NULL" sorts false first, so NULL due dates lead, then the earliest due date,
// then serial. until is compared as StoreTime text.
bool Store::Due(const QDateTime& until, QList<DueRow>* out, QString* error) {
    return Guard(
        [&] {
            out->clear();
            // Transducers that never passed come first: they are due now.
            Rows rows = db_.Select(
                QStringLiteral("SELECT serial, type, last_pass_utc, due_utc, interval_days "
                               "FROM transducers WHERE due_utc IS NULL OR due_utc <= ? "
                               "ORDER BY due_utc IS NOT NULL, due_utc, serial"),
                {StoreTime(until)});
            while (rows.Next())
                out->append(
                    {rows.Text(0), rows.Text(1), rows.Text(2), rows.Text(3), rows[4].toInt()});
        },
        error);
}

// An empty sinceUtc lets every row through, since any time text is >= ''. serial is bound twice,
// once for each of its placeholders.
bool Store::Audit(const AuditFilter& filter, QList<AuditRow>* out, QString* error) {
    return Guard(
        [&] {
            out->clear();
            // Bound as texts, never NULL, so that an empty filter matches every row.
            const QString serial = filter.serial.isNull() ? QStringLiteral("") : filter.serial;
            const QString since = filter.sinceUtc.isNull() ? QStringLiteral("") : filter.sinceUtc;
            Rows rows = db_.Stream(QLatin1String(kAuditColumns) +
                                       QStringLiteral("WHERE (? = '' OR serial = ?) AND "
                                                      "time_utc >= ? ORDER BY seq"),
                                   {serial, serial, since});
            while (rows.Next())
                out->append(ReadAuditRow(rows));
        },
        error);
}

// Walks the chain in seq order and stops at the first row AuditChainCheck rejects. Only with an
// intact chain does it check every stored run: its content against its sha256, against the trail,
// and against its own columns. The first bad run is reported as a Break with seq 0, and the check
// ends there.
bool Store::VerifyAudit(AuditVerdict* verdict, QString* error) {
    return Guard(
        [&] {
            AuditChainCheck chain;
            RecordedFiles files;
            {
                Rows rows =
                    db_.Stream(QLatin1String(kAuditColumns) + QStringLiteral("ORDER BY seq"));
                while (rows.Next()) {
                    const AuditRow row = ReadAuditRow(rows);
                    if (!chain.Add(row))
                        break;
                    files.Note(row);
                }
            }
            *verdict = {chain.Count(), chain.LastHash(), chain.Broken()};
            if (verdict->broken)
                return;
            // The LEFT JOIN keeps a run that has no content row, so that run is still checked.
            Rows runs = db_.Stream(QStringLiteral(
                "SELECT runs.id, bench, path, sha256, content, kind, serial, session_id, operator, "
                "verdict, started_utc, finished_utc FROM runs LEFT JOIN run_contents "
                "ON run_contents.run_id = runs.id ORDER BY runs.id"));
            while (runs.Next()) {
                const QByteArray content = runs[4].toByteArray();
                QString why = files.Check(runs.Text(1), runs.Text(2), runs.Text(3), content);
                if (why.isEmpty())
                    why = FactsDiffer(runs, content);
                if (!why.isEmpty()) {
                    verdict->broken = AuditChainCheck::Break{
                        0, QStringLiteral("the stored record %1 (run %2, bench %3) was changed: %4")
                               .arg(runs.Text(2), runs.Text(0), runs.Text(1), why)};
                    return;
                }
            }
        },
        error);
}

// Leaves k unset when the column is NULL.
bool Store::References(QList<ReferenceStandard>* out, QString* error) {
    return Guard(
        [&] {
            out->clear();
            Rows rows = db_.Select(
                QStringLiteral("SELECT name, serial, certificate, calibrated, due, uncertainty, k "
                               "FROM reference_standards ORDER BY name"));
            while (rows.Next())
                out->append(
                    {rows.Text(0), rows.Text(1), rows.Text(2), rows.Text(3), rows.Text(4),
                     rows.Text(5),
                     rows[6].isNull() ? std::nullopt : std::optional<double>(rows[6].toDouble())});
        },
        error);
}

// Fills what it can. If the queue counts throw SqlFailure, they keep their defaults; the database
// counts go through Guard with no error out, so a failure there leaves them at their defaults too.
StoreInfo Store::Info() {
    StoreInfo info;
    const bool sqlite = location_.backend == StoreLocation::Backend::Sqlite;
    info.backend = sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
    info.shown = location_.Shown();
    info.origin = location_.origin;
    info.queuePath = queue_.Path();
    info.pending = PendingCount();
    try {
        info.pendingOther = queue_.CountAll() - info.pending;
        info.reservedNumbers =
            queue_.ReservedCount(Target(), options_.lab.prefix, QDate::currentDate().year());
    } catch (const SqlFailure&) {
    }
    Guard(
        [&] {
            info.schemaVersion = StoreSchemaVersion(db_);
            info.transducers = Count(db_, "transducers");
            info.runs = Count(db_, "runs");
            info.auditRows = Count(db_, "audit");
            info.references = Count(db_, "reference_standards");
            info.certificates = Count(db_, "certificate_numbers WHERE state = 'issued'");
        },
        nullptr);
    info.online = online_;
    info.problem = problem_;
    return info;
}
