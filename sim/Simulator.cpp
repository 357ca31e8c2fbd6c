/*
 * Runs every simulated port on one thread. The constructor builds one DevicePort per transducer,
 * plus an optional ControllerPort that feeds each transducer's pressure. Run plugs every port,
 * then loops on ppoll. Each pass waits for input or the earliest time from NextDue, then handles
 * the stop pipe, standard input, client events and reads, and finally lets each port handle what
 * is due and write its due bytes. Lines typed on standard input are routed by their first word.
 */
#include "Simulator.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <poll.h>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

// Splits on any run of whitespace, so extra spaces between words make no difference; a blank line
// gives no words.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

void Report(CommandResult result, const std::string& line) {
    switch (result) {
    case CommandResult::Done:
        return;
    case CommandResult::BadArgument:
        std::fprintf(stderr, "vesk-sim: bad argument: %s\n", line.c_str());
        return;
    case CommandResult::Unknown:
        std::fprintf(stderr, "vesk-sim: unknown command: %s\n", line.c_str());
        return;
    case CommandResult::Refused:
        std::fprintf(stderr, "vesk-sim: the controller sets the pressure: %s\n", line.c_str());
        return;
    }
}

} // namespace

Simulator::Simulator(std::vector<DeviceModel> models, const SimOptions& options)
    : log_(options.logPath, models.size() > 1 || !options.controllerPort.empty()) {
    std::random_device seeds;
    if (!options.controllerPort.empty()) {
        ControllerModel model(options.tau, options.controllerNoise, Clock::now());
        model.Seed(seeds());
        controller_ = std::make_unique<ControllerPort>(
            std::move(model), options.controllerPort,
            options.linkDir + "/" + options.controllerPort, options.lineRate, log_);
    }
    for (std::size_t i = 0; i < models.size(); ++i) {
        // devicePorts must hold at least models.size() names; main builds both lists from the same
        // device count.
        const std::string& port = options.devicePorts[i];
        models[i].Seed(seeds());
        devices_.push_back(std::make_unique<DevicePort>(
            std::move(models[i]), port, options.linkDir + "/" + port, options.lineRate, log_));
        // the controller's output is what every transducer on the manifold sees
        if (controller_) {
            // The lambda keeps a reference to the controller's model and reads it at each call, so
            // every transducer reads the same pressure curve at the time it asks for: Sample with
            // noise, Pressure without.
            ControllerModel& source = controller_->model();
            devices_.back()->SetPressureSource([&source](Clock::time_point at, bool withNoise) {
                return withNoise ? source.Sample(at) : source.Pressure(at);
            });
        }
    }
}

// Earliest due time of all ports; empty when none has anything due, which makes Run's ppoll wait
// with no timeout.
std::optional<Simulator::Clock::time_point> Simulator::NextDue() const {
    std::optional<Clock::time_point> next;
    auto take = [&next](std::optional<Clock::time_point> at) {
        if (at && (!next || *at < *next))
            next = at;
    };
    for (const auto& device : devices_)
        take(device->NextDue());
    if (controller_)
        take(controller_->NextDue());
    return next;
}

int Simulator::Run(int stopFd) {
    for (const auto& device : devices_)
        if (!device->Plug())
            return 1;
    if (controller_ && !controller_->Plug())
        return 1;
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        // The descriptor list is rebuilt on every pass because plugging, unplugging or a dead line
        // changes the descriptors; a negative descriptor is not watched and yields -1, which
        // ready() treats as never ready.
        auto watch = [&fds](int fd) {
            if (fd < 0)
                return -1;
            fds.push_back({fd, POLLIN, 0});
            return int(fds.size() - 1);
        };
        const int stopAt = watch(stopFd);
        const int stdinAt = watch(stdinOpen_ ? STDIN_FILENO : -1);
        // per line: where its client events and its data sit in fds
        std::vector<std::pair<int, int>> lines;
        for (const auto& device : devices_)
            lines.emplace_back(watch(device->line().watchFd()), watch(device->line().masterFd()));
        if (controller_)
            lines.emplace_back(watch(controller_->line().watchFd()),
                               watch(controller_->line().masterFd()));

        // sleep until the next request falls due or the next reply byte may leave
        const std::optional<Clock::time_point> next = NextDue();
        timespec wait{};
        timespec* timeout = nullptr;
        // Example: a time due 2.5 ms from now gives tv_sec 0 and tv_nsec 2500000; a time already
        // past is clamped to zero, so ppoll only checks and returns.
        if (next) {
            const auto left = std::max(*next - Clock::now(), Clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = time_t(ns / 1000000000);
            wait.tv_nsec = long(ns % 1000000000);
            timeout = &wait;
        }
        // An interrupted ppoll is not an error: the pass goes on and handles whatever is due.
        if (ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR) {
            std::perror("vesk-sim: poll");
            return 1;
        }
        const Clock::time_point now = Clock::now();
        auto ready = [&fds](int at) { return at >= 0 && fds[std::size_t(at)].revents != 0; };

        // Any event on the stop pipe, hangup included, ends the loop so the ports are unplugged
        // below.
        if (ready(stopAt))
            break;
        // commands typed before a request apply to it; a replug changes the descriptors, so
        // poll again before touching the lines
        if (ready(stdinAt)) {
            if (!ReadStdin())
                break;
            continue;
        }
        // Devices fill lines first and the controller last, so index i below devices_.size() is
        // device i.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool isDevice = i < devices_.size();
            SerialLine& line = isDevice ? devices_[i]->line() : controller_->line();
            // open and close events before data: a new client must not get what its
            // predecessor left
            if (ready(lines[i].first))
                line.TakeClientEvents();
            if (ready(lines[i].second)) {
                if (isDevice)
                    devices_[i]->ReadLine(now);
                else
                    controller_->ReadLine(now);
            }
        }
        // Every port runs its due work and writes on each pass, input or not, so paced replies
        // leave on time.
        for (const auto& device : devices_) {
            device->HandleDue(now);
            device->line().WriteDue(now);
        }
        if (controller_) {
            controller_->HandleDue(now);
            controller_->line().WriteDue(now);
        }
    }
    for (const auto& device : devices_)
        device->Unplug();
    if (controller_)
        controller_->Unplug();
    return 0;
}

// A line split across reads waits in stdinBuffer_ until its newline arrives; text after the last
// newline stays for the next call.
bool Simulator::ReadStdin() {
    char buf[1024];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        // end of input is no reason to stop: scripts start us with stdin closed
        if (n == 0 || (errno != EINTR && errno != EAGAIN))
            stdinOpen_ = false;
        return true;
    }
    stdinBuffer_.append(buf, std::size_t(n));
    std::size_t eol;
    while ((eol = stdinBuffer_.find('\n')) != std::string::npos) {
        const std::string line = stdinBuffer_.substr(0, eol);
        stdinBuffer_.erase(0, eol + 1);
        if (!Command(line))
            return false;
    }
    return true;
}

bool Simulator::Command(const std::string& line) {
    const std::vector<std::string> words = Words(line);
    if (words.empty())
        return true;
    if (words == std::vector<std::string>{"quit"})
        return false;
    if (words == std::vector<std::string>{"dump"})
        Dump();
    else if (words[0] == "dev")
        DeviceCommand(words, line);
    else if (words[0] == "controller")
        ControllerCommand(words, line);
    else
        // unprefixed, a command is for every transducer
        for (const auto& device : devices_) {
            // The first transducer that does not return Done stops the loop: the error is reported
            // once, earlier transducers have already applied the command and later ones never get
            // it.
            const CommandResult result = device->Command(words);
            if (result != CommandResult::Done) {
                Report(result, line);
                break;
            }
        }
    return true;
}

void Simulator::DeviceCommand(const std::vector<std::string>& words, const std::string& line) {
    // Example: "dev 2 gain 1.2" picks devices_[1] and passes {"gain","1.2"} on; "dev 2" alone is
    // reported unknown before its number is checked.
    int number = 0;
    const std::string index = words.size() > 1 ? words[1] : std::string();
    const auto r = std::from_chars(index.data(), index.data() + index.size(), number);
    if (words.size() < 3) {
        Report(CommandResult::Unknown, line);
        return;
    }
    // The number must be the whole second word and lie in 1..devices_.size(), so "dev 0", "dev 2x"
    // and a number past the bench are refused.
    if (r.ec != std::errc() || r.ptr != index.data() + index.size() || number < 1 ||
        std::size_t(number) > devices_.size()) {
        std::fprintf(stderr, "vesk-sim: no such device: %s\n", line.c_str());
        return;
    }
    DevicePort& device = *devices_[std::size_t(number - 1)];
    const std::vector<std::string> rest(words.begin() + 2, words.end());
    if (rest == std::vector<std::string>{"dump"}) {
        std::printf("%s\n", device.DumpJson(Clock::now(), false).c_str());
        std::fflush(stdout);
        return;
    }
    Report(device.Command(rest), line);
}

void Simulator::ControllerCommand(const std::vector<std::string>& words, const std::string& line) {
    if (!controller_) {
        std::fprintf(stderr, "vesk-sim: no controller: %s\n", line.c_str());
        return;
    }
    Report(controller_->Command({words.begin() + 1, words.end()}, Clock::now()), line);
}

void Simulator::Dump() {
    const Clock::time_point now = Clock::now();
    // A lone transducer prints its JSON unwrapped; a bench wraps them, e.g. two devices and a
    // controller give {"devices":[A,B],"controller":C}.
    if (!bench()) {
        std::printf("%s\n", devices_.front()->DumpJson(now, false).c_str());
        std::fflush(stdout);
        return;
    }
    std::string json = "{\"devices\":[";
    for (std::size_t i = 0; i < devices_.size(); ++i)
        json += (i ? "," : "") + devices_[i]->DumpJson(now, true);
    json += "]";
    if (controller_)
        json += ",\"controller\":" + controller_->DumpJson(now);
    std::printf("%s}\n", json.c_str());
    std::fflush(stdout);
}
