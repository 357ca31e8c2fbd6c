#include "SimProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

SimProcess::SimProcess(int port, const QStringList& options)
    : port_(port), options_(options), logPath_(folder_.filePath(QStringLiteral("sim.log"))) {}

SimProcess::~SimProcess() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.write("quit\n");
    if (!process_.waitForFinished(3000))
        process_.kill();
    process_.waitForFinished(1000);
}

bool SimProcess::Start() {
#ifdef VESK_SIM_PATH
    QStringList args{QStringLiteral("--port"), PortName(), QStringLiteral("--log"), logPath_};
    process_.start(QStringLiteral(VESK_SIM_PATH), args + options_);
    return ReadLine().startsWith((PortName() + QStringLiteral(" -> /dev/pts/")).toLatin1());
#else
    return false;
#endif
}

void SimProcess::Command(const QByteArray& line) {
    process_.write(line + '\n');
    Dump();
}

QJsonObject SimProcess::Dump() {
    process_.write("dump\n");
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
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList SimProcess::Requests() const {
    QStringList out;
    for (const QString& line : Log())
        if (line.startsWith(QLatin1String("> ")))
            out << line.mid(2);
    return out;
}

int SimProcess::Replies() const {
    int n = 0;
    for (const QString& line : Log())
        n += line.startsWith(QLatin1String("< ")) ? 1 : 0;
    return n;
}

QByteArray SimProcess::ReadLine() {
    while (!process_.canReadLine()) {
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
