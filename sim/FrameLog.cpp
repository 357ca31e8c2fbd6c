/*
 * Writes one line per frame to an optional log file and flushes it each time, so the log can be
 * read while the simulator runs. A path that cannot be opened only warns, and Write then does
 * nothing.
 */
#include "FrameLog.h"

FrameLog::FrameLog(const std::string& path, bool withPort) : withPort_(withPort) {
    if (path.empty())
        return;
    file_ = std::fopen(path.c_str(), "w");
    if (!file_)
        std::fprintf(stderr, "vesk-sim: cannot write the log %s\n", path.c_str());
}

FrameLog::~FrameLog() {
    if (file_)
        std::fclose(file_);
}

void FrameLog::Write(const std::string& port, char direction, const std::string& text) {
    if (!file_)
        return;
    if (withPort_)
        std::fprintf(file_, "%s ", port.c_str());
    std::fprintf(file_, "%c %s\n", direction, text.c_str());
    std::fflush(file_);
}
