// vesk-sim: the transducer on a pseudo-terminal, for the workstation, its tests and the bench;
// or a whole bench of them with a pressure controller.
#include "DeviceModel.h"
#include "Simulator.h"

#include <QStandardPaths>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Printed to stdout for a lone --help or -h, and to stderr after any parse failure.
const char kUsage[] =
    "usage: vesk-sim [--port COMn] [--type 43|13] [--address 241] [--unit 0..7]\n"
    "                [--range LOW:HIGH] [--pressure KPA] [--gain G] [--offset KPA] [--noise KPA]\n"
    "                [--serial N] [--version TEXT] [--temp DEG] [--line-rate] [--log FILE]\n"
    "                [--devices N] [--gains G1,G2,...] [--offsets O1,O2,...]\n"
    "                [--units U1,U2,...]\n"
    "                [--controller COMn] [--tau S] [--controller-noise KPA]\n";

// The signal handler writes to [1] and Run polls [0], so a signal wakes ppoll without any work
// done inside the handler.
int stopPipe[2] = {-1, -1};

// Only write is called, which a signal handler may use; the pipe is non-blocking, so a full pipe
// drops the byte instead of blocking, and the byte already there is enough to stop.
void OnSignal(int) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

// The largest bench one process serves.
constexpr int kMaxDevices = 64;

struct Parsed {
    DeviceState state; // what every transducer starts from
    SimOptions options;
    int firstPort = 200;
    int devices = 1;
    std::vector<double> gains, offsets, units; // empty, one for all, or one per device
    // Kept because --pressure is refused together with --controller.
    bool pressureGiven = false;
};

// True only if the whole non-empty text is one number of T: "12" passes; "12x", " 12" and "" fail.
template <typename T> bool ParseNumber(const std::string& text, T* value) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *value);
    return !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// COM followed by a positive number with no leading zero: "COM7" gives 7, while "COM", "COM0",
// "COM07" and "com7" are refused.
bool ParsePort(const std::string& text, int* number) {
    return text.size() > 3 && text.compare(0, 3, "COM") == 0 && text[3] != '0' &&
           ParseNumber(text.substr(3), number) && *number > 0;
}

// Comma-separated numbers: "1,2.5,3" gives {1, 2.5, 3}, and an empty piece, as in "1,,2" or "1,",
// fails. For the last piece comma is npos, so substr runs to the end.
bool ParseList(const std::string& text, std::vector<double>* values) {
    values->clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        double value = 0.0;
        if (!ParseNumber(text.substr(from, comma - from), &value))
            return false;
        values->push_back(value);
        if (comma == std::string::npos)
            return true;
        from = comma + 1;
    }
}

bool ApplyBenchOption(const std::string& name, const std::string& value, Parsed& parsed) {
    SimOptions& options = parsed.options;
    int number = 0;
    if (name == "--devices")
        return ParseNumber(value, &parsed.devices) && parsed.devices >= 1 &&
               parsed.devices <= kMaxDevices;
    if (name == "--gains")
        return ParseList(value, &parsed.gains);
    if (name == "--offsets")
        return ParseList(value, &parsed.offsets);
    // Each unit must be a whole number from 0 to 7: "0,3,7" passes, "2.5" or "8" fails.
    if (name == "--units")
        return ParseList(value, &parsed.units) &&
               std::all_of(parsed.units.begin(), parsed.units.end(), [](double unit) {
                   return unit >= 0 && unit <= 7 && unit == std::floor(unit);
               });
    if (name == "--controller") {
        options.controllerPort = value;
        return ParsePort(value, &number);
    }
    if (name == "--tau")
        return ParseNumber(value, &options.tau) && options.tau >= 0.0;
    if (name == "--controller-noise")
        return ParseNumber(value, &options.controllerNoise) && options.controllerNoise >= 0.0;
    return false;
}

bool ApplyOption(const std::string& name, const std::string& value, Parsed& parsed) {
    DeviceState& state = parsed.state;
    SimOptions& options = parsed.options;
    if (name == "--port")
        return ParsePort(value, &parsed.firstPort);
    if (name == "--type")
        return ParseNumber(value, &state.type) && (state.type == 43 || state.type == 13);
    if (name == "--address")
        return ParseNumber(value, &state.address) && state.address >= 1 && state.address <= 255;
    if (name == "--unit")
        return ParseNumber(value, &state.unit) && state.unit >= 0 && state.unit <= 7;
    // Split at the first colon: "0:700" gives 0 and 700, and each side must parse as a whole
    // number of its type.
    if (name == "--range") {
        const std::size_t colon = value.find(':');
        return colon != std::string::npos && ParseNumber(value.substr(0, colon), &state.rangeLow) &&
               ParseNumber(value.substr(colon + 1), &state.rangeHigh);
    }
    if (name == "--pressure") {
        parsed.pressureGiven = true;
        return ParseNumber(value, &state.pressure);
    }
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
    return ApplyBenchOption(name, value, parsed);
}

// What the options mean together: the ports of the bench, the errors of each transducer.
bool Complete(Parsed& parsed) {
    // A list fits when it is empty, holds one value for all, or holds one per device.
    const auto fits = [&parsed](const std::vector<double>& list) {
        return list.size() <= 1 || int(list.size()) == parsed.devices;
    };
    if (!fits(parsed.gains) || !fits(parsed.offsets) || !fits(parsed.units)) {
        std::fprintf(stderr,
                     "vesk-sim: --gains, --offsets and --units take one value or one per device\n");
        return false;
    }
    SimOptions& options = parsed.options;
    options.devicePorts.clear();
    // Ports count up from the first: --port COM300 --devices 3 gives COM300, COM301 and COM302.
    for (int i = 0; i < parsed.devices; ++i)
        options.devicePorts.push_back("COM" + std::to_string(parsed.firstPort + i));
    if (options.controllerPort.empty())
        return true;
    if (parsed.pressureGiven) {
        std::fprintf(stderr, "vesk-sim: with --controller the controller sets the pressure\n");
        return false;
    }
    const auto& ports = options.devicePorts;
    // A transducer and the controller on one port name would publish the same link path.
    if (std::find(ports.begin(), ports.end(), options.controllerPort) != ports.end()) {
        std::fprintf(stderr, "vesk-sim: %s is a transducer's port\n",
                     options.controllerPort.c_str());
        return false;
    }
    return true;
}

std::vector<DeviceModel> Models(const Parsed& parsed) {
    // An empty list gives the common state's value, a single value goes to every device, and
    // otherwise each device gets its own.
    const auto pick = [](const std::vector<double>& list, std::size_t i, double otherwise) {
        return list.empty() ? otherwise : list[list.size() == 1 ? 0 : i];
    };
    std::vector<DeviceModel> models(std::size_t(parsed.devices));
    for (std::size_t i = 0; i < models.size(); ++i) {
        DeviceState& state = models[i].state;
        state = parsed.state;
        // Serials count up per device: --serial 5000 with three devices gives 5000, 5001 and 5002.
        state.serial = parsed.state.serial + std::int32_t(i);
        state.gain = pick(parsed.gains, i, parsed.state.gain);
        state.offset = pick(parsed.offsets, i, parsed.state.offset);
        state.unit = int(pick(parsed.units, i, parsed.state.unit));
    }
    return models;
}

// Options as "--name value" or "--name=value".
bool ParseOptions(int argc, char** argv, Parsed& parsed) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i], value;
        if (name == "--line-rate") {
            parsed.options.lineRate = true;
            continue;
        }
        // Split at the first '=': "--range=0:10" gives name "--range" and value "0:10".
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
        if (!ApplyOption(name, value, parsed)) {
            std::fprintf(stderr, "vesk-sim: bad option %s %s\n", name.c_str(), value.c_str());
            return false;
        }
    }
    // The rules that join several options run once every option is read, so their order on the
    // command line does not matter.
    return Complete(parsed);
}

} // namespace

// open returns the lowest free descriptor, so each closed standard stream gets /dev/null in its
// place. Exit codes: 0 for help, 2 for bad options, 1 for setup or run failures.
int main(int argc, char** argv) {
    // Started with a standard stream closed, the pseudo-terminal or the stop pipe would take its
    // number and be read as commands.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            ::open("/dev/null", O_RDWR);
    // Help only as the sole argument; among other options "--help" is an unknown option.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Parsed parsed;
    if (!ParseOptions(argc, argv, parsed)) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // found exactly as the workstation finds it
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        std::fprintf(stderr, "vesk-sim: no runtime folder\n");
        return 1;
    }
    parsed.options.linkDir = (runtime + "/vesk-ports").toStdString();

    // The handlers are installed only after the pipe exists, so OnSignal never writes to -1.
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("vesk-sim: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A write to a closed pipe or socket then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    Simulator simulator(Models(parsed), parsed.options);
    return simulator.Run(stopPipe[0]);
}
