/*
 * Opens a device for a command: selects the options' port, then identifies or reads the device and
 * checks its settings as far as the requested Needs demand.
 */
#include "Connection.h"

Connection::Connection(const CliOptions& options)
    : options_(options), device_(client_, options.address) {}

bool Connection::Open(Needs needs, DeviceInfo* info, Failure* failure) {
    if (!client_.SelectPort(options_.port, options_.timeoutMs, options_.repeats, failure))
        return false;
    if (needs == Needs::TableDevice)
        return device_.Identify(info, failure) && RequireSettings(*info, failure);
    return device_.ReadInfo(info, failure) &&
           (needs == Needs::AnyDevice || RequireSettings(*info, failure));
}
