// vesk-sim as a child process on its own COM number, with a request log, for as long as the
// object lives.
#pragma once

#include "CoefTable.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class SimProcess {
public:
    explicit SimProcess(int port, const QStringList& options = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator and waits for its "COMn -> /dev/pts/N" line.
    bool Start();
    QString PortName() const { return QStringLiteral("COM%1").arg(port_); }

    // Runs one stdin command; returns once the simulator has carried it out.
    void Command(const QByteArray& line);
    QJsonObject Dump();

    // The coefficient table a dump shows.
    static CoefTable TableOf(const QJsonObject& dump);

    QStringList Log() const;
    // The request frames received, without the "> " mark (":241;1;0;892").
    QStringList Requests() const;
    int Replies() const;

private:
    QByteArray ReadLine();

    int port_;
    QStringList options_;
    QTemporaryDir folder_;
    QString logPath_;
    QProcess process_;
};

// Request frames as Requests() gives them, without address and checksum: "38;000024;C3A9".
QStringList RequestBodies(const QStringList& requests);
