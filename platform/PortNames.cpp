#include "PortNames.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QStandardPaths>

#include <algorithm>

namespace PortNames {

QString LinkFolder() {
    // Asked once per value of XDG_RUNTIME_DIR: without it Qt warns on every call, and the port
    // list asks for 264 ports. The window lists the ports on a thread of its own.
    static QMutex guard;
    const QMutexLocker lock(&guard);
    static QByteArray knownEnvironment;
    static QString folder;
    const QByteArray environment = qgetenv("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || environment != knownEnvironment) {
        knownEnvironment = environment;
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
                 QStringLiteral("/vesk-ports");
    }
    return folder;
}

#ifdef Q_OS_WIN

QString PortPath(int portNumber) {
    return portNumber > 0 ? QStringLiteral("\\\\.\\COM%1").arg(portNumber) : QString();
}

QString CanonicalPortPath(int portNumber) {
    return PortPath(portNumber);
}

#else

QString PortPath(int portNumber) {
    if (portNumber <= 0)
        return QString();
    const QString link = LinkFolder() + QStringLiteral("/COM%1").arg(portNumber);
    // A dangling link (its pseudo-terminal gone) still names the port: it stays unavailable.
    if (QFileInfo(link).isSymLink() || QFileInfo::exists(link))
        return link;
    if (portNumber <= 64)
        return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
    if (portNumber <= 128)
        return QStringLiteral("/dev/ttyUSB%1").arg(portNumber - 65);
    if (portNumber <= 192)
        return QStringLiteral("/dev/ttyACM%1").arg(portNumber - 129);
    return QString();
}

QString CanonicalPortPath(int portNumber) {
    const QString path = PortPath(portNumber);
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

#endif

#ifdef Q_OS_WIN

QList<int> ExistingPorts(const QString&) {
    QList<int> ports;
    for (int port = 1; port <= kLastListedPort; ++port)
        ports << port;
    return ports;
}

#else

namespace {

// n of prefix + n, with n written as the system writes it (no sign, no leading zero); else -1.
int NumberAfter(const QString& name, QLatin1String prefix) {
    if (!name.startsWith(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 4)
        return -1;
    const QStringView digits = QStringView(name).mid(prefix.size());
    if (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        return -1;
    for (QChar c : digits) {
        if (!c.isDigit())
            return -1;
    }
    return digits.toInt();
}

// What a folder holds under these name patterns: device nodes, and links whether or not their
// target is there.
QStringList Entries(const QString& folder, const QStringList& patterns) {
    return QDir(folder).entryList(patterns, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
}

} // namespace

QList<int> ExistingPorts(const QString& deviceFolder) {
    QList<int> ports;
    for (const QString& name : Entries(LinkFolder(), {QStringLiteral("COM*")})) {
        const int port = NumberAfter(name, QLatin1String("COM"));
        if (port >= 1 && port <= kLastListedPort)
            ports << port;
    }
    // The device rule: 64 numbers from each first number.
    const struct {
        QLatin1String prefix;
        int first;
    } kinds[] = {
        {QLatin1String("ttyS"), 1}, {QLatin1String("ttyUSB"), 65}, {QLatin1String("ttyACM"), 129}};
    for (const QString& name :
         Entries(deviceFolder,
                 {QStringLiteral("ttyS*"), QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*")})) {
        for (const auto& kind : kinds) {
            const int index = NumberAfter(name, kind.prefix);
            if (index >= 0 && index < 64)
                ports << kind.first + index;
        }
    }
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

#endif

int PortNumberOf(const QString& deviceName) {
    static const QRegularExpression com(QStringLiteral("^(?:\\\\\\\\\\.\\\\)?COM([0-9]{1,9})$"));
    const QRegularExpressionMatch match = com.match(deviceName);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString ResolveDeviceName(const QString& deviceName) {
    const int number = PortNumberOf(deviceName);
    if (number > 0)
        return CanonicalPortPath(number);
#ifdef Q_OS_WIN
    return deviceName;
#else
    return deviceName.isEmpty() ? QString() : QFileInfo(deviceName).canonicalFilePath();
#endif
}

PortInfo DescribePort(int portNumber) {
    PortInfo info;
    info.devicePath = CanonicalPortPath(portNumber);
    info.name = info.devicePath;
    if (info.name.startsWith(QLatin1String("/dev/")))
        info.name.remove(0, 5);
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        if (port.systemLocation() == info.devicePath) {
            info.description = port.description();
            break;
        }
    }
    return info;
}

} // namespace PortNames
