// The --log file: one line per request received and reply sent, on every port of the process.
#pragma once

#include <cstdio>
#include <string>

class FrameLog {
public:
    // No path, no log. withPort: lines start with the port's name, for a process with several.
    FrameLog(const std::string& path, bool withPort);
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    // direction is '>' for received, '<' for sent.
    void Write(const std::string& port, char direction, const std::string& text);

private:
    std::FILE* file_ = nullptr;
    bool withPort_;
};
