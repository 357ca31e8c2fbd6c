// Port number n ("COMn" to the operator) to a device path. On Linux a link
// <runtime>/vesk-ports/COMn wins (the simulator and socat publish their pseudo-terminals there,
// which QSerialPortInfo never lists); otherwise 1..64 are /dev/ttyS*, 65..128 /dev/ttyUSB*,
// 129..192 /dev/ttyACM*, and 193..264 exist only as links.
#pragma once

#include <QList>
#include <QString>

namespace PortNames {

// <runtime>/vesk-ports, where runtime is QStandardPaths' RuntimeLocation.
QString LinkFolder();

// The path port n stands for (a link or a device node), whether it exists or not; empty when
// the number maps to nothing.
QString PortPath(int portNumber);

// The device behind port n with every link resolved, or empty when there is none. Opening
// always uses this path so that every program takes the same lock file for one device.
QString CanonicalPortPath(int portNumber);

// The highest port number the port list offers.
constexpr int kLastListedPort = 264;

// The numbers 1..kLastListedPort whose link or device node exists (a dangling link counts),
// ascending: one look into the link folder and one into the device folder instead of a look
// for every number. deviceFolder is /dev but for tests.
QList<int> ExistingPorts(const QString& deviceFolder = QStringLiteral("/dev"));

// The port number of a device name "\\.\COMn" or "COMn", else 0.
int PortNumberOf(const QString& deviceName);

// The device a device name opens: a COM name goes through CanonicalPortPath, anything else is
// taken as a path and resolved. Empty when it does not exist.
QString ResolveDeviceName(const QString& deviceName);

// What the port list shows beside "COMn": the device ("ttyUSB0", "pts/3") and the adapter's
// description from QSerialPortInfo (empty for a pseudo-terminal).
struct PortInfo {
    QString devicePath;
    QString name;
    QString description;
};
PortInfo DescribePort(int portNumber);

} // namespace PortNames
