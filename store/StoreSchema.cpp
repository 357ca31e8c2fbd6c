/*
 * Creates the store's tables and brings an existing database up to kStoreSchemaVersion, for either
 * SQLite or PostgreSQL. Each statement is written once with placeholders, and Typed swaps them for
 * the dialect's column types just before ExecAll runs it. StoreSchemaVersion reads the version
 * from schema_version. PrepareStoreSchema then runs the steps in kSteps from that version upward
 * inside one write transaction and stamps the new version. The version is read before the lock, to
 * return early, and read again after it; any failure rolls the whole change back.
 */
#include "StoreSchema.h"

#include <QStringList>

namespace {

// Types differ between the dialects; everything else is written once.
QString Typed(const Database& db, QString sql) {
    // Example: "id %ID%" in runs becomes "id INTEGER PRIMARY KEY" on SQLite, where that column
    // fills itself. On PostgreSQL it becomes "id BIGSERIAL PRIMARY KEY".
    const bool sqlite = db.dialect() == Database::Dialect::Sqlite;
    sql.replace(QLatin1String("%ID%"), sqlite ? QLatin1String("INTEGER PRIMARY KEY")
                                              : QLatin1String("BIGSERIAL PRIMARY KEY"));
    // Each placeholder is replaced everywhere it occurs, so one statement may use several.
    sql.replace(QLatin1String("%BLOB%"), sqlite ? QLatin1String("BLOB") : QLatin1String("BYTEA"));
    sql.replace(QLatin1String("%REAL%"),
                sqlite ? QLatin1String("REAL") : QLatin1String("DOUBLE PRECISION"));
    // run_contents.run_id and audit.seq use this, so on PostgreSQL they stay plain BIGINT keys,
    // not generated ones.
    sql.replace(QLatin1String("%BIGINT%"),
                sqlite ? QLatin1String("INTEGER") : QLatin1String("BIGINT"));
    return sql;
}

// Version 1's statements, run in this order: each index follows its table, and run_contents
// follows runs because it references runs (id).
const char* const kVersion1[] = {
    "CREATE TABLE schema_version (version INTEGER NOT NULL)",
    // Every entry a bench sends, by its own id, so that one sent twice changes nothing.
    "CREATE TABLE applied_entries (id TEXT PRIMARY KEY, applied_utc TEXT NOT NULL)",
    "CREATE TABLE transducers (serial TEXT PRIMARY KEY, type TEXT, version TEXT, "
    "range_low_kpa %REAL%, range_high_kpa %REAL%, first_seen_utc TEXT NOT NULL, "
    "last_seen_utc TEXT NOT NULL, interval_days INTEGER NOT NULL, last_pass_utc TEXT, "
    "due_utc TEXT)",
    "CREATE INDEX transducers_due ON transducers (due_utc)",
    "CREATE TABLE runs (id %ID%, kind TEXT NOT NULL, serial TEXT NOT NULL, session_id TEXT, "
    "bench TEXT NOT NULL, operator TEXT, started_utc TEXT NOT NULL, finished_utc TEXT NOT NULL, "
    "verdict TEXT, path TEXT NOT NULL, sha256 TEXT NOT NULL, recorded_utc TEXT NOT NULL, "
    "UNIQUE (bench, path))",
    // Files apart from their runs, so that a history reads a few small rows.
    "CREATE TABLE run_contents (run_id %BIGINT% PRIMARY KEY REFERENCES runs (id), "
    "content %BLOB% NOT NULL)",
    "CREATE INDEX runs_serial ON runs (serial, finished_utc)",
    "CREATE INDEX runs_sha256 ON runs (sha256)",
    "CREATE TABLE reference_standards (name TEXT PRIMARY KEY, serial TEXT, certificate TEXT, "
    "calibrated TEXT, due TEXT, uncertainty TEXT, k %REAL%, updated_utc TEXT NOT NULL)",
    "CREATE TABLE certificate_counter (prefix TEXT NOT NULL, year INTEGER NOT NULL, "
    "next_seq INTEGER NOT NULL, PRIMARY KEY (prefix, year))",
    "CREATE TABLE certificate_numbers (number TEXT PRIMARY KEY, state TEXT NOT NULL, "
    "bench TEXT NOT NULL, serial TEXT, allocated_utc TEXT NOT NULL, issued_utc TEXT)",
    "CREATE TABLE audit (seq %BIGINT% PRIMARY KEY, time_utc TEXT NOT NULL, bench TEXT NOT NULL, "
    "os_user TEXT NOT NULL, event TEXT NOT NULL, serial TEXT NOT NULL, details TEXT NOT NULL, "
    "prev_hash TEXT NOT NULL, hash TEXT NOT NULL)",
    "CREATE INDEX audit_serial ON audit (serial)",
};

// Inserts stay allowed. Any UPDATE or DELETE on audit is aborted with this message, which also
// aborts the statement that tried it.
const char* const kAppendOnlySqlite[] = {
    "CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit "
    "BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END",
    "CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit "
    "BEGIN SELECT RAISE(ABORT, 'the audit trail is append-only'); END",
};

// EXECUTE PROCEDURE rather than FUNCTION: servers before PostgreSQL 11 know only that.
const char* const kAppendOnlyPostgres[] = {
    "CREATE FUNCTION audit_append_only() RETURNS trigger LANGUAGE plpgsql AS "
    "$$BEGIN RAISE EXCEPTION 'the audit trail is append-only'; END$$",
    "CREATE TRIGGER audit_no_change BEFORE UPDATE OR DELETE ON audit "
    "FOR EACH ROW EXECUTE PROCEDURE audit_append_only()",
    "CREATE TRIGGER audit_no_truncate BEFORE TRUNCATE ON audit "
    "FOR EACH STATEMENT EXECUTE PROCEDURE audit_append_only()",
};

// N comes from the array itself, so adding a statement to a list needs no count kept elsewhere.
template <std::size_t N> void ExecAll(Database& db, const char* const (&statements)[N]) {
    // Statements run one by one. If Exec stops with an exception, the rest are skipped and the
    // caller's transaction is rolled back.
    for (const char* sql : statements)
        db.Exec(Typed(db, QLatin1String(sql)));
}

// Runs inside PrepareStoreSchema's transaction, so tables and triggers appear together or not at
// all.
void CreateVersion1(Database& db) {
    ExecAll(db, kVersion1);
    // The triggers come after kVersion1 because they name the audit table it creates.
    if (db.dialect() == Database::Dialect::Sqlite)
        ExecAll(db, kAppendOnlySqlite);
    else
        ExecAll(db, kAppendOnlyPostgres);
    // The row starts at 0; PrepareStoreSchema's final UPDATE sets it to the version reached once
    // all steps have run.
    db.Run(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"), {0});
}

// Step n brings version n to n + 1; a database without tables is version 0.
using Step = void (*)(Database&);
// The array's length is kStoreSchemaVersion, one step per version below it; kSteps[0] takes an
// empty database to version 1.
const Step kSteps[kStoreSchemaVersion] = {CreateVersion1};

bool HasVersionTable(Database& db) {
    // On PostgreSQL only the current schema is searched, so a schema_version table in another
    // schema does not count.
    const QString sql = db.dialect() == Database::Dialect::Sqlite
                            ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE "
                                             "type = 'table' AND name = 'schema_version'")
                            : QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE "
                                             "schemaname = current_schema() AND "
                                             "tablename = 'schema_version'");
    Rows rows = db.Select(sql);
    // No row, or a count of 0, means the table is absent.
    return rows.Next() && rows[0].toInt() > 0;
}

} // namespace

int StoreSchemaVersion(Database& db) {
    // Without this check, selecting from a missing table would fail on a database that is still
    // empty.
    if (!HasVersionTable(db))
        return 0;
    Rows rows = db.Select(QStringLiteral("SELECT max(version) FROM schema_version"));
    // An empty result reads as version 0.
    return rows.Next() ? rows[0].toInt() : 0;
}

// shown is the name of the store used in the error message.
void PrepareStoreSchema(Database& db, const QString& shown) {
    // The check is shared by both reads: a newer database is refused before the lock and again
    // after it.
    const auto refuseNewer = [&shown](int version) {
        if (version > kStoreSchemaVersion)
            throw SqlFailure{
                QStringLiteral("the store %1 has tables of version %2, newer than this "
                               "program's version %3: update vesk on this bench")
                    .arg(shown)
                    .arg(version)
                    .arg(kStoreSchemaVersion),
                true};
    };
    // The first read is taken without a lock, so a store already at this version returns without
    // opening a write transaction.
    int version = StoreSchemaVersion(db);
    refuseNewer(version);
    if (version == kStoreSchemaVersion)
        return;
    // Everything from the second read to Commit happens under one write lock, so two programs
    // never run the steps at once.
    db.BeginWrite();
    try {
        // Another program may have done it while this one waited for the lock.
        version = StoreSchemaVersion(db);
        refuseNewer(version);
        // Example: a new database reads 0, kSteps[0] creates the version 1 tables, the loop ends
        // at 1, and the UPDATE writes 1.
        for (; version < kStoreSchemaVersion; ++version)
            kSteps[version](db);
        // A single UPDATE covers every row, so the row CreateVersion1 inserted as 0 becomes
        // kStoreSchemaVersion.
        db.Run(QStringLiteral("UPDATE schema_version SET version = ?"), {kStoreSchemaVersion});
        db.Commit();
    } catch (...) {
        // Any exception, whether SqlFailure or another, undoes the partial steps before it is
        // rethrown unchanged to the caller.
        db.Rollback();
        throw;
    }
}
