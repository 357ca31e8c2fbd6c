// One connection to a store's database over Qt SQL, in either dialect, with the statements it
// runs prepared once and every value bound. Failures inside the store are thrown as SqlFailure
// and turned into texts at the store's public boundary.
#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <memory>

struct SqlFailure {
    QString text;
    bool refused = false; // the store must not be used by this program (a newer schema)
};

class Database;

// The rows of one SELECT; the statement is reset when this ends, so that SQLite holds no read
// snapshot open between statements.
class Rows {
public:
    explicit Rows(QSqlQuery& query) : query_(&query) {}
    ~Rows() { query_->finish(); }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    bool Next() { return query_->next(); }
    QVariant operator[](int column) const { return query_->value(column); }
    QString Text(int column) const { return query_->value(column).toString(); }

private:
    QSqlQuery* query_;
};

class Database {
public:
    enum class Dialect { Sqlite, Postgres };

    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The folder is created when missing; WAL and a busy time-out let several processes share it.
    bool OpenSqlite(const QString& path, QString* error);
    // conninfo as StoreLocation keeps it.
    bool OpenPostgres(const QString& conninfo, QString* error);
    void Close();
    bool IsOpen() const;
    Dialect dialect() const { return dialect_; }

    // sql with "?" placeholders, values bound in order. A Select's Rows end before the next
    // statement runs. Select takes a result whole from PostgreSQL, in one exchange; Stream takes
    // it row by row, for results too big to hold. Run gives the number of rows changed.
    Rows Select(const QString& sql, const QVariantList& values = {});
    Rows Stream(const QString& sql, const QVariantList& values = {});
    int Run(const QString& sql, const QVariantList& values = {});
    // A statement without values (schema, pragmas), not kept.
    void Exec(const QString& sql);

    // A write transaction that holds every other writer off until it ends (SQLite's immediate
    // lock, a PostgreSQL advisory lock), so that concurrent benches append to the audit trail
    // one at a time and never change the tables while another creates them.
    void BeginWrite();
    void Commit();
    // Never throws; used on the way out of a failed transaction, and does nothing outside one.
    void Rollback() noexcept;

private:
    void Begin();
    QSqlQuery& Prepared(const QString& sql, const QVariantList& values, bool stream);
    bool Connect(QString* error);

    QString name_;
    Dialect dialect_ = Dialect::Sqlite;
    bool inTransaction_ = false;
    // Held by pointer: a Rows keeps its query's address while other statements are prepared.
    QHash<QString, std::shared_ptr<QSqlQuery>> prepared_;
};
