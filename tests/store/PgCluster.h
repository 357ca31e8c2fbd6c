// A throwaway PostgreSQL server of Debian's postgresql package, for tests and benchmarks: a
// cluster in a temporary folder, reached only through a Unix socket in that folder, run as
// "nobody" when the caller is root (the server refuses root). It ends with the object, and also
// when the process that started it dies in any way: the kernel sends the server SIGQUIT when its
// parent goes (a parent-death signal), and a watchdog removes the folder once that parent's
// pipe closes.
#pragma once

#include <QProcess>
#include <QString>

#include <memory>

class PgCluster {
public:
    // durable: fsync and full page writes as a real server has them; off, it is quicker.
    explicit PgCluster(bool durable = false);
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // Makes the cluster at the first start; starts the server, unless it runs, and waits until
    // it accepts connections.
    bool Start(QString* error);
    // A fast shutdown: open sessions are ended. Start again brings the same cluster back.
    bool Stop(QString* error);

    // A new empty database, and a libpq connection string for it (no password: trust).
    bool CreateDatabase(QString* conninfo, QString* error);
    QString ConnectionString(const QString& database) const;
    QString Folder() const { return folder_; }

private:
    bool MakeFolder(QString* error);
    bool InitDb(QString* error);
    bool WaitReady(QString* error);
    void StartProcess(QProcess& process, const QString& program, const QStringList& args);

    bool durable_;
    QString bin_;
    QString folder_;
    unsigned uid_ = 0; // the server's user and group, when the caller is root
    unsigned gid_ = 0;
    bool switchUser_ = false;
    std::unique_ptr<QProcess> server_;
    QProcess watchdog_;
};
