// vesk-sim: the transducer on a pseudo-terminal, for the workstation, its tests and the bench.
#include "DeviceModel.h"
#include "Simulator.h"

#include <QStandardPaths>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: vesk-sim [--port COMn] [--type 43|13] [--address 241] [--unit 0..7]\n"
    "                [--range LOW:HIGH] [--pressure KPA] [--gain G] [--offset KPA] [--noise KPA]\n"
    "                [--serial N] [--version TEXT] [--temp DEG] [--line-rate] [--log FILE]\n";

int stopPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

template <typename T> bool ParseNumber(const std::string& text, T* value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool ApplyOption(const std::string& name, const std::string& value, DeviceState& state,
                 SimOptions& options) {
    int number = 0;
    if (name == "--port") {
        options.port = value;
        return value.size() > 3 && value.compare(0, 3, "COM") == 0 && value[3] != '0' &&
               ParseNumber(value.substr(3), &number) && number > 0;
    }
    if (name == "--type")
        return ParseNumber(value, &state.type) && (state.type == 43 || state.type == 13);
    if (name == "--address")
        return ParseNumber(value, &state.address) && state.address >= 1 && state.address <= 255;
    if (name == "--unit")
        return ParseNumber(value, &state.unit) && state.unit >= 0 && state.unit <= 7;
    if (name == "--range") {
        const std::size_t colon = value.find(':');
        return colon != std::string::npos && ParseNumber(value.substr(0, colon), &state.rangeLow) &&
               ParseNumber(value.substr(colon + 1), &state.rangeHigh);
    }
    if (name == "--pressure")
        return ParseNumber(value, &state.pressure);
    if (name == "--gain")
        return ParseNumber(value, &state.gain);
    if (name == "--offset")
        return ParseNumber(value, &state.offset);
    if (name == "--noise")
        return ParseNumber(value, &state.noise) && state.noise >= 0.0;
    if (name == "--serial")
        return ParseNumber(value, &state.serial);
    if (name == "--version") {
        state.version = value;
        return !value.empty() && value.size() <= 64;
    }
    if (name == "--temp")
        return ParseNumber(value, &state.temp);
    if (name == "--log") {
        options.logPath = value;
        return !value.empty();
    }
    return false;
}

// Options as "--name value" or "--name=value".
bool ParseOptions(int argc, char** argv, DeviceState& state, SimOptions& options) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i], value;
        if (name == "--line-rate") {
            options.lineRate = true;
            continue;
        }
        const std::size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            std::fprintf(stderr, "vesk-sim: %s needs a value\n", name.c_str());
            return false;
        }
        if (!ApplyOption(name, value, state, options)) {
            std::fprintf(stderr, "vesk-sim: bad option %s %s\n", name.c_str(), value.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Started with a standard stream closed, the pseudo-terminal or the stop pipe would take its
    // number and be read as commands.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            ::open("/dev/null", O_RDWR);
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    DeviceModel model;
    SimOptions options;
    if (!ParseOptions(argc, argv, model.state, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    model.Seed(std::random_device{}());

    // found exactly as the workstation finds it
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        std::fprintf(stderr, "vesk-sim: no runtime folder\n");
        return 1;
    }
    options.linkPath = (runtime + "/vesk-ports/").toStdString() + options.port;

    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("vesk-sim: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    Simulator simulator(model, options);
    return simulator.Run(stopPipe[0]);
}
