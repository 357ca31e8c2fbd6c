#include "Database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>

#include <atomic>

namespace {

// Another process holding SQLite's write lock is waited for this long.
const char* const kSqliteBusyOptions = "QSQLITE_BUSY_TIMEOUT=10000";
// A PostgreSQL bench waits this long for another's write before its entry is queued.
const char* const kPostgresLockTimeout = "SET lock_timeout = '10s'";
// Writers of one PostgreSQL store take turns by this lock, held to the end of each transaction
// (any constant that every program uses). An advisory lock needs no right on the tables, so a
// bench's role may be allowed to append to the audit trail and nothing more.
const char* const kWriteLock = "SELECT pg_advisory_xact_lock(5647381)";

QString NextConnectionName() {
    static std::atomic<int> count{0};
    return QStringLiteral("vesk-store-%1").arg(++count);
}

// Qt 6.4's PostgreSQL driver warns once for every prepared statement it cannot free on a lost
// connection; while one of these lives, those warnings are dropped and every other passed on.
class QuietFreeWarnings {
public:
    explicit QuietFreeWarnings(bool active) : active_(active) {
        if (active_)
            previous_ = qInstallMessageHandler(Filter);
    }
    ~QuietFreeWarnings() {
        if (active_)
            qInstallMessageHandler(previous_);
    }
    QuietFreeWarnings(const QuietFreeWarnings&) = delete;
    QuietFreeWarnings& operator=(const QuietFreeWarnings&) = delete;

private:
    static void Filter(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtWarningMsg && message.startsWith(QLatin1String("Unable to free statement")))
            return;
        if (previous_)
            previous_(type, context, message);
    }

    bool active_;
    static inline QtMessageHandler previous_ = nullptr;
};

QString ErrorText(const QSqlError& error) {
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

} // namespace

Database::Database() : name_(NextConnectionName()) {}

Database::~Database() {
    Close();
}

bool Database::OpenSqlite(const QString& path, QString* error) {
    Close();
    dialect_ = Dialect::Sqlite;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("%1: the folder cannot be created").arg(path);
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db.setDatabaseName(path);
        db.setConnectOptions(QLatin1String(kSqliteBusyOptions));
    }
    if (!Connect(error))
        return false;
    try {
        Exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    } catch (const SqlFailure& failure) {
        *error = path + QStringLiteral(": ") + failure.text;
        Close();
        return false;
    }
    return true;
}

bool Database::OpenPostgres(const QString& conninfo, QString* error) {
    Close();
    dialect_ = Dialect::Postgres;
    QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_).setConnectOptions(conninfo);
    if (!Connect(error))
        return false;
    try {
        Exec(QLatin1String(kPostgresLockTimeout));
    } catch (const SqlFailure& failure) {
        *error = failure.text;
        Close();
        return false;
    }
    return true;
}

// No QSqlDatabase is held here: Close must find the connection unused to remove it.
bool Database::Connect(QString* error) {
    if (QSqlDatabase::database(name_, false).open())
        return true;
    *error = ErrorText(QSqlDatabase::database(name_, false).lastError());
    Close();
    return false;
}

void Database::Close() {
    {
        const QuietFreeWarnings quiet(dialect_ == Dialect::Postgres && !IsOpen());
        prepared_.clear();
    }
    inTransaction_ = false;
    if (!QSqlDatabase::contains(name_))
        return;
    QSqlDatabase::database(name_, false).close();
    QSqlDatabase::removeDatabase(name_);
}

bool Database::IsOpen() const {
    return QSqlDatabase::contains(name_) && QSqlDatabase::database(name_, false).isOpen();
}

QSqlQuery& Database::Prepared(const QString& sql, const QVariantList& values, bool stream) {
    // Forward only is Qt's row by row on PostgreSQL; SQLite steps row by row either way and
    // keeps no copy of each row when forward only.
    const bool forwardOnly = stream || dialect_ == Dialect::Sqlite;
    const QString key = (forwardOnly ? QLatin1Char('>') : QLatin1Char('=')) + sql;
    std::shared_ptr<QSqlQuery>& slot = prepared_[key];
    if (!slot) {
        auto made = std::make_shared<QSqlQuery>(QSqlDatabase::database(name_, false));
        made->setForwardOnly(forwardOnly);
        if (!made->prepare(sql)) {
            prepared_.remove(key);
            throw SqlFailure{ErrorText(made->lastError())};
        }
        slot = made;
    }
    QSqlQuery& query = *slot;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec()) {
        const QString text = ErrorText(query.lastError());
        query.finish();
        throw SqlFailure{text};
    }
    return query;
}

Rows Database::Select(const QString& sql, const QVariantList& values) {
    return Rows(Prepared(sql, values, false));
}

Rows Database::Stream(const QString& sql, const QVariantList& values) {
    return Rows(Prepared(sql, values, true));
}

int Database::Run(const QString& sql, const QVariantList& values) {
    QSqlQuery& query = Prepared(sql, values, true);
    const int changed = query.numRowsAffected();
    query.finish();
    return changed;
}

void Database::Exec(const QString& sql) {
    QSqlQuery query(QSqlDatabase::database(name_, false));
    if (!query.exec(sql))
        throw SqlFailure{ErrorText(query.lastError())};
}

void Database::BeginWrite() {
    Begin();
    if (dialect_ == Dialect::Sqlite)
        return;
    try {
        Exec(QLatin1String(kWriteLock));
    } catch (...) {
        Rollback();
        throw;
    }
}

void Database::Begin() {
    // SQLite's immediate lock keeps other writers off from the start, not from the first write.
    Exec(dialect_ == Dialect::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    inTransaction_ = true;
}

void Database::Commit() {
    Exec(QStringLiteral("COMMIT"));
    inTransaction_ = false;
}

void Database::Rollback() noexcept {
    if (!inTransaction_)
        return;
    inTransaction_ = false;
    for (const std::shared_ptr<QSqlQuery>& query : std::as_const(prepared_))
        query->finish();
    QSqlQuery query(QSqlDatabase::database(name_, false));
    query.exec(QStringLiteral("ROLLBACK"));
}
