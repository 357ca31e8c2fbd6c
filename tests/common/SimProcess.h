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

    // Starts the simulator and waits for its "COMn -> /dev/pts/N" lines: one for each
    // transducer of --devices, then one for the --controller.
    bool Start();
    QString PortName() const { return QStringLiteral("COM%1").arg(port_); }
    // Every port it published, in the order it printed them.
    QStringList Ports() const { return ports_; }

    // Runs one stdin command; returns once the simulator has carried it out.
    void Command(const QByteArray& line);
    // The JSON line a dump command prints ("dump", "dev 2 dump").
    QJsonObject Dump(const QByteArray& command = "dump");

    // The coefficient table a dump shows.
    static CoefTable TableOf(const QJsonObject& dump);

    QStringList Log() const;
    // The request frames received, without the "> " mark (":241;1;0;892"). With several ports
    // the log names the port first; then only that port's lines count, or all for an empty one.
    QStringList Requests(const QString& port = {}) const;
    int Replies(const QString& port = {}) const;

private:
    QByteArray ReadLine();
    // The lines of the log with this mark, the port's name taken off.
    QStringList Marked(const QString& mark, const QString& port) const;
    // What the options ask for: how many transducers, and whether a controller.
    int ExpectedPorts() const;

    int port_;
    QStringList options_;
    QStringList ports_;
    QTemporaryDir folder_;
    QString logPath_;
    QProcess process_;
};

// Request frames as Requests() gives them, without address and checksum: "38;000024;C3A9".
QStringList RequestBodies(const QStringList& requests);
