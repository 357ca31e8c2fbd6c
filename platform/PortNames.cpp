#include "PortNames.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QStandardPaths>

namespace PortNames {

QString LinkFolder() {
    // Asked once per value of XDG_RUNTIME_DIR: without it Qt warns on every call, and the port
    // list asks for 264 ports.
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
