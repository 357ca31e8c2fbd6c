// The one reply handler of the device link: turns every reply into screen and state changes and
// sends the next request of the chain in progress.
#pragma once

// result 0 with the reply, or -1 when the device did not answer. Returns 0 to keep the port
// open, -1 to have the link close it.
int OnDeviceReply(int result, int address, int status, const char* payload);
