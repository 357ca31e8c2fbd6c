#include "ReplyDispatcher.h"

int OnDeviceReply(int /*result*/, int /*address*/, int /*status*/, const char* /*payload*/) {
    return 0;
}
