// ports, info and coef: one look at the line or the device, printed at once.
#include "Commands.h"
#include "DeviceClient.h"
#include "DeviceRequests.h"
#include "Frame_RS232.h"
#include "Output.h"
#include "PortNames.h"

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
    DeviceClient client;
    Failure failure;
    DeviceInfo info;
    DeviceRequests device(client, o.address);
    if (!client.SelectPort(o.port, o.timeoutMs, o.repeats, &failure) ||
        !device.ReadInfo(&info, &failure))
        return failure;
    PrintJson(info.ToJson());
    return {};
}

Failure RunCoef(const CliOptions& o) {
    DeviceClient client;
    Failure failure;
    DeviceInfo info;
    CoefTable table{};
    DeviceRequests device(client, o.address);
    if (!client.SelectPort(o.port, o.timeoutMs, o.repeats, &failure) ||
        !device.Identify(&info, &failure) || !RequireSettings(info, &failure) ||
        !device.ReadTable(&table, &failure))
        return failure;
    PrintJson(CoefTableToJson(table));
    return {};
}
