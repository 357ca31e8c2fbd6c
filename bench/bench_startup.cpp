// Start-up as the operator sees it: from starting a process until its main window has been
// painted, offscreen (with QT_QPA_PLATFORM=xcb and a DISPLAY, on an X server). BM_StartUp starts
// the workstation (startup_vesk, which does what main() does), a bare QMainWindow (startup_bare)
// and the floor (startup_floor: only what the workstation shows at start) in turn;
// startup_ratio is the median time of the workstation over the median time of the bare window,
// floor_ratio that of the floor.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

QProcessEnvironment ChildEnvironment() {
    // The port list looks into the runtime folder; without one Qt warns on every start.
    static QTemporaryDir runtime;
    // The platform is the benchmark's own: offscreen unless QT_QPA_PLATFORM says otherwise.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    return environment;
}

// Milliseconds from the start of the program until it reports its window painted; negative
// when it never does.
double TimeToPaint(const QString& program) {
    QProcess process;
    process.setProcessEnvironment(ChildEnvironment());
    QElapsedTimer timer;
    timer.start();
    process.start(program, QStringList());
    while (!process.canReadLine() && process.waitForReadyRead(10000)) {
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const bool painted = process.readLine() == "painted\n";
    if (!process.waitForFinished(10000))
        process.kill();
    return painted ? ms : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_StartUp(benchmark::State& state) {
    // The first start of each reads the libraries from disk; the operator's second start does not.
    TimeToPaint(QStringLiteral(STARTUP_BARE));
    TimeToPaint(QStringLiteral(STARTUP_FLOOR));
    TimeToPaint(QStringLiteral(STARTUP_VESK));
    std::vector<double> bare, floor, vesk;
    for (auto _ : state) {
        bare.push_back(TimeToPaint(QStringLiteral(STARTUP_BARE)));
        floor.push_back(TimeToPaint(QStringLiteral(STARTUP_FLOOR)));
        vesk.push_back(TimeToPaint(QStringLiteral(STARTUP_VESK)));
        if (bare.back() < 0 || floor.back() < 0 || vesk.back() < 0) {
            state.SkipWithError("a window was not painted");
            return;
        }
        state.SetIterationTime(vesk.back() / 1000);
    }
    state.counters["bare_ms"] = Median(bare);
    state.counters["floor_ms"] = Median(floor);
    state.counters["vesk_ms"] = Median(vesk);
    state.counters["floor_ratio"] = Median(floor) / Median(bare);
    state.counters["startup_ratio"] = Median(vesk) / Median(bare);
}

} // namespace

BENCHMARK(BM_StartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
