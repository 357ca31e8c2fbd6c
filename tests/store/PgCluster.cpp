/*
 * Runs a private PostgreSQL server for tests. The first Start makes a temporary folder, gives it
 * to nobody when run as root, starts a watchdog shell that waits on its stdin, and runs initdb. It
 * then starts postgres with its socket in that folder and polls the pid file until the server is
 * ready. Stop sends SIGINT and leaves the folder, so a later Start reuses the cluster.
 * CreateDatabase connects to the postgres database over the socket to make numbered databases. The
 * destructor stops the server and closes the watchdog's stdin, which lets the watchdog remove the
 * folder.
 */
#include "PgCluster.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVersionNumber>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kPort = 5432; // only names the socket file: the server listens on no network
// The bound for every wait on a process, 60 s.
constexpr int kWaitMs = 60000;

// The newest server of the postgresql package, or what VESK_PG_BINDIR names.
QString ServerBinaries() {
    const QString given = qEnvironmentVariable("VESK_PG_BINDIR");
    if (!given.isEmpty())
        return given;
    QString best;
    QVersionNumber newest;
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    for (const QString& version : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString bin = root.filePath(version + QStringLiteral("/bin"));
        const QVersionNumber number = QVersionNumber::fromString(version);
        if (QFile::exists(bin + QStringLiteral("/initdb")) && number > newest) {
            newest = number;
            best = bin;
        }
    }
    return best;
}

// Fails if the process did not start, did not end in time, crashed or exited non-zero. The error
// carries its merged output.
bool Finished(QProcess& process, const QString& what, QString* error) {
    if (!process.waitForStarted(kWaitMs) || !process.waitForFinished(kWaitMs) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = what + QStringLiteral(" failed: ") + process.errorString() + QStringLiteral("\n") +
                 QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

} // namespace

// Only a root caller switches user; if there is no "nobody" entry, switchUser_ stays false.
PgCluster::PgCluster(bool durable) : durable_(durable), bin_(ServerBinaries()) {
    if (geteuid() != 0)
        return;
    const passwd* nobody = getpwnam("nobody");
    switchUser_ = nobody != nullptr;
    if (switchUser_) {
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
    }
}

// Stops the server first; closing the watchdog's stdin then ends its cat, and it removes the
// folder.
PgCluster::~PgCluster() {
    QString ignored;
    Stop(&ignored);
    if (watchdog_.state() != QProcess::NotRunning) {
        watchdog_.closeWriteChannel();
        watchdog_.waitForFinished(kWaitMs);
    }
}

void PgCluster::StartProcess(QProcess& process, const QString& program, const QStringList& args) {
    // Copied into locals so the lambda captures plain values, not this.
    const bool switchUser = switchUser_;
    const uid_t uid = uid_;
    const gid_t gid = gid_;
    const pid_t parent = getpid();
    // Runs in the child before exec: only calls that are safe after fork.
    process.setChildProcessModifier([=] {
        // The groups must be dropped and the gid set while still root, so before setuid.
        if (switchUser && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
            _exit(126);
        // Set after the change of user, which would clear it.
        if (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || getppid() != parent)
            _exit(126);
    });
    // The caller's folder may be closed to nobody (a checkout under /root).
    process.setWorkingDirectory(folder_);
    // Merged, so Finished's readAll holds stderr too.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
}

bool PgCluster::MakeFolder(QString* error) {
    // mkdtemp replaces the XXXXXX in place, so folder_ is read back from pattern afterwards.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/vesk-pg-XXXXXX"));
    if (!mkdtemp(pattern.data())) {
        *error = QStringLiteral("no temporary folder for the cluster");
        return false;
    }
    folder_ = QFile::decodeName(pattern);
    if (switchUser_ && chown(pattern.constData(), uid_, gid_) != 0) {
        *error = QStringLiteral("the cluster's folder cannot be given to nobody");
        return false;
    }
    // Removes the folder once this process is gone, whichever way it goes.
    watchdog_.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("cat >/dev/null; pid=$(head -n 1 \"$1/data/postmaster.pid\" "
                                    "2>/dev/null); n=0; while [ -n \"$pid\" ] && kill -0 \"$pid\" "
                                    "2>/dev/null && [ $n -lt 300 ]; do kill -QUIT \"$pid\"; "
                                    "sleep 0.1; n=$((n+1)); done; rm -rf \"$1\""),
                     QStringLiteral("watchdog"), folder_});
    return watchdog_.waitForStarted(kWaitMs) ||
           (*error = QStringLiteral("the watchdog did not start"), false);
}

// Role vesk with trust authentication, so connection strings need no password.
bool PgCluster::InitDb(QString* error) {
    QProcess initdb;
    StartProcess(initdb, bin_ + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), folder_ + QStringLiteral("/data"), QStringLiteral("-U"),
                  QStringLiteral("vesk"), QStringLiteral("-A"), QStringLiteral("trust"),
                  QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--no-locale"),
                  QStringLiteral("--no-sync")});
    return Finished(initdb, QStringLiteral("initdb"), error);
}

bool PgCluster::Start(QString* error) {
    if (bin_.isEmpty()) {
        *error = QStringLiteral("no PostgreSQL server under /usr/lib/postgresql (scripts/setup "
                                "installs Debian's postgresql)");
        return false;
    }
    if (server_ && server_->state() != QProcess::NotRunning)
        return true;
    // The folder is made only once, so a Start after Stop brings the same cluster back.
    if (folder_.isEmpty() && (!MakeFolder(error) || !InitDb(error)))
        return false;
    QStringList args{QStringLiteral("-D"), folder_ + QStringLiteral("/data"),
                     QStringLiteral("-k"), folder_,
                     QStringLiteral("-p"), QString::number(kPort),
                     QStringLiteral("-c"), QStringLiteral("listen_addresses="),
                     QStringLiteral("-c"), QStringLiteral("dynamic_shared_memory_type=mmap"),
                     QStringLiteral("-c"), QStringLiteral("max_connections=40")};
    if (!durable_)
        args << QStringLiteral("-c") << QStringLiteral("fsync=off") << QStringLiteral("-c")
             << QStringLiteral("full_page_writes=off");
    server_ = std::make_unique<QProcess>();
    // Appended, so the logs of successive starts pile up in one file.
    server_->setStandardOutputFile(folder_ + QStringLiteral("/server.log"), QIODevice::Append);
    StartProcess(*server_, bin_ + QStringLiteral("/postgres"), args);
    if (!server_->waitForStarted(kWaitMs)) {
        *error = QStringLiteral("postgres did not start: ") + server_->errorString();
        return false;
    }
    return WaitReady(error);
}

// The server writes "ready" into its pid file once it accepts connections.
bool PgCluster::WaitReady(QString* error) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWaitMs) {
        QFile pid(folder_ + QStringLiteral("/data/postmaster.pid"));
        if (pid.open(QIODevice::ReadOnly) && pid.readAll().contains("ready"))
            return true;
        if (server_->state() == QProcess::NotRunning)
            break;
        QThread::msleep(20);
    }
    QFile log(folder_ + QStringLiteral("/server.log"));
    log.open(QIODevice::ReadOnly);
    *error =
        QStringLiteral("the server did not get ready:\n") + QString::fromLocal8Bit(log.readAll());
    return false;
}

// SIGINT asks postgres for a fast shutdown; a server that is not running counts as stopped.
bool PgCluster::Stop(QString* error) {
    if (!server_ || server_->state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(server_->processId()), SIGINT);
    if (server_->waitForFinished(kWaitMs))
        return true;
    *error = QStringLiteral("the server did not stop");
    return false;
}

// A host that is a folder path makes libpq use the Unix socket in it.
QString PgCluster::ConnectionString(const QString& database) const {
    return QStringLiteral("host=%1 port=%2 user=vesk dbname=%3")
        .arg(folder_)
        .arg(kPort)
        .arg(database);
}

bool PgCluster::CreateDatabase(QString* conninfo, QString* error) {
    // The static counter names the databases test1, test2 and so on, unique within this process.
    static int count = 0;
    const QString name = QStringLiteral("test%1").arg(++count);
    const QString connection = QStringLiteral("pgcluster-admin");
    QString failed;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setConnectOptions(
            QStringLiteral("host=%1;port=%2;user=vesk;dbname=postgres").arg(folder_).arg(kPort));
        QSqlQuery query(db);
        if (!db.open() || !query.exec(QStringLiteral("CREATE DATABASE ") + name))
            failed = db.lastError().text() + query.lastError().text();
    }
    QSqlDatabase::removeDatabase(connection);
    *conninfo = ConnectionString(name);
    return failed.isEmpty() || (*error = failed, false);
}
