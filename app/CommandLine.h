// `vesk --help` and `vesk --version`, answered on the terminal before any window exists, so
// that they work without a display.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace CommandLine {

// The text to print when the arguments (the program's path first) ask for help or the version;
// nothing when the program should start. Other arguments are left to QApplication. Needs an
// application object, which names the program in the usage line.
std::optional<QString> Reply(const QStringList& arguments);

// Reply for the process's own arguments, printed on standard output: the exit code when there
// was one.
std::optional<int> Answer(int argc, char* argv[]);

} // namespace CommandLine
