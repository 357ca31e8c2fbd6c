/*
 * Runs the simulator as a child process and talks to it one line at a time: the constructor fixes
 * the port number, the extra options and a log path inside a temporary folder, Start launches it
 * and collects the port lines it prints, and Command and Dump write to its stdin and read its
 * stdout. Requests and Replies re-read the log file on every call, so they see everything logged
 * up to that moment. The destructor asks the process to quit and kills it only if it has not ended
 * within three seconds.
 */
#include "SimProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

// folder_ is declared before logPath_, so the temporary folder already exists when the log path is
// built from it here.
SimProcess::SimProcess(int port, const QStringList& options)
    : port_(port), options_(options), logPath_(folder_.filePath(QStringLiteral("sim.log"))) {}

SimProcess::~SimProcess() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // A polite "quit" comes first so the simulator can end by itself; the kill comes only after
    // three seconds, and the last wait collects the killed process.
    process_.write("quit\n");
    if (!process_.waitForFinished(3000))
        process_.kill();
    process_.waitForFinished(1000);
}

bool SimProcess::Start() {
#ifdef VESK_SIM_PATH
    QStringList args{QStringLiteral("--port"), PortName(), QStringLiteral("--log"), logPath_};
    process_.start(QStringLiteral(VESK_SIM_PATH), args + options_);
    // One line per expected port; any line without the pty arrow fails the start, including the
    // empty line ReadLine returns after five seconds of silence.
    for (int i = ExpectedPorts(); i > 0; --i) {
        const QString line = QString::fromLatin1(ReadLine());
        const int arrow = line.indexOf(QLatin1String(" -> /dev/pts/"));
        if (arrow < 0)
            return false;
        ports_ << line.left(arrow);
    }
    // With no lines read, value(0) is empty and never equals the port name; for example,
    // "--devices=0" with no controller expects no ports and so fails here.
    return ports_.value(0) == PortName();
#else
    return false;
#endif
}

// Takes both "--devices=3" and "--devices 3"; for {"--devices", "3", "--controller"} it gives 3 +
// 1 = 4, and a value that is not a number gives 0 devices.
int SimProcess::ExpectedPorts() const {
    int devices = 1;
    bool controller = false;
    for (int i = 0; i < options_.size(); ++i) {
        const QString name = options_[i].section(QLatin1Char('='), 0, 0);
        const QString value = options_[i].contains(QLatin1Char('='))
                                  ? options_[i].section(QLatin1Char('='), 1)
                                  : options_.value(i + 1);
        if (name == QLatin1String("--devices"))
            devices = value.toInt();
        controller = controller || name == QLatin1String("--controller");
    }
    return devices + (controller ? 1 : 0);
}

void SimProcess::Command(const QByteArray& line) {
    // The dump written after the line is what makes this wait: Command returns only once the
    // dump's JSON line has been read.
    process_.write(line + '\n');
    Dump();
}

QJsonObject SimProcess::Dump(const QByteArray& command) {
    process_.write(command + '\n');
    // Up to five non-JSON lines are skipped; a timeout, an invalid line or no JSON line at all
    // gives an empty object.
    for (int i = 0; i < 5; ++i) {
        const QByteArray line = ReadLine();
        if (line.startsWith('{'))
            return QJsonDocument::fromJson(line).object();
    }
    return {};
}

CoefTable SimProcess::TableOf(const QJsonObject& dump) {
    CoefTable table{};
    const QJsonArray rows = dump.value(QStringLiteral("coef")).toArray();
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = 0; j < table[i].size(); ++j)
            table[i][j] = float(rows.at(int(i)).toArray().at(int(j)).toDouble());
    return table;
}

QStringList SimProcess::Log() const {
    QFile file(logPath_);
    // The log is read from disk on every call, and a log that does not exist yet gives an empty
    // list.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList SimProcess::Marked(const QString& mark, const QString& port) const {
    QStringList out;
    // "COM130 > :241;1;0;892" with the mark "> " yields ":241;1;0;892". Lines without a "COM"
    // prefix are checked whatever the port filter is.
    for (QString line : Log()) {
        if (line.startsWith(QLatin1String("COM"))) {
            const QString name = line.section(QLatin1Char(' '), 0, 0);
            if (!port.isEmpty() && name != port)
                continue;
            line.remove(0, name.size() + 1);
        }
        if (line.startsWith(mark))
            out << line.mid(mark.size());
    }
    return out;
}

QStringList SimProcess::Requests(const QString& port) const {
    return Marked(QStringLiteral("> "), port);
}

int SimProcess::Replies(const QString& port) const {
    return int(Marked(QStringLiteral("< "), port).size());
}

QByteArray SimProcess::ReadLine() {
    while (!process_.canReadLine()) {
        // Each wait lasts up to five seconds; an empty result means nothing arrived, which callers
        // treat as failure.
        if (!process_.waitForReadyRead(5000))
            return {};
    }
    return process_.readLine().trimmed();
}

QStringList RequestBodies(const QStringList& requests) {
    QStringList bodies;
    for (const QString& request : requests)
        bodies << request.section(QLatin1Char(';'), 1, -2);
    return bodies;
}
