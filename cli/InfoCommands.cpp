// ports, info and coef: one look at the line or the device, printed at once.
#include "Commands.h"
#include "Connection.h"
#include "Frame_RS232.h"
#include "Output.h"
#include "PortNames.h"

// One line per port the link lists: name, tab, device path, and a tab and the description only
// when there is one.
Failure RunPorts(const CliOptions&) {
    TFrame__RS232 link;
    QStringList names;
    link.ListPorts(names);
    for (const QString& name : names) {
        const PortNames::PortInfo port = PortNames::DescribePort(PortNames::PortNumberOf(name));
        QString line = name + QLatin1Char('\t') + port.devicePath;
        if (!port.description.isEmpty())
            line += QLatin1Char('\t') + port.description;
        PrintOut(line + QLatin1Char('\n'));
    }
    return {};
}

Failure RunInfo(const CliOptions& o) {
    Connection connection(o);
    Failure failure;
    DeviceInfo info;
    if (!connection.Open(Connection::Needs::AnyDevice, &info, &failure))
        return failure;
    PrintJson(info.ToJson());
    return {};
}

Failure RunCoef(const CliOptions& o) {
    Connection connection(o);
    Failure failure;
    DeviceInfo info;
    // The table is value-initialised before ReadTable fills it row by row.
    CoefTable table{};
    // ReadTable runs only after Open succeeded with TableDevice; either step's failure fills
    // failure and is returned.
    if (!connection.Open(Connection::Needs::TableDevice, &info, &failure) ||
        !connection.Device().ReadTable(&table, &failure))
        return failure;
    PrintJson(CoefTableToJson(table));
    return {};
}
