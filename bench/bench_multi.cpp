// A bench verification of N transducers behind a controller, against vesk-sim --line-rate at
// --tau 0: 3 points, 5 samples each. Every transducer has its own link, so N of them should take
// about as long as one: time_ratio is T(N) / T(1); cpu_per_sample is this process's CPU time per
// transducer sample.
#include "BenchCalibration.h"
#include "BenchVerification.h"
#include "Instrument.h"
#include "InstrumentProfile.h"
#include "SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <ctime>
#include <functional>
#include <memory>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFirstPort = 60;
constexpr int kPoints = 3;
constexpr int kSamples = 5;

double g_oneTransducerSeconds = 0;

VerifySettings Settings() {
    VerifySettings s;
    s.pointsText = QStringLiteral("0,1000,2000");
    s.toleranceText = QStringLiteral("0.1%");
    s.samples = kSamples;
    s.settleSeconds = 0;
    s.samplePeriodMs = 0;
    QString error;
    s.Parse(&error);
    return s;
}

// The simulated controller on the bench's last port, through the shipped scpi profile; null
// with the reason when it does not open.
std::unique_ptr<Instrument> OpenController(SimProcess& sim, std::string* error) {
    InstrumentProfile profile;
    QString why;
    LoadInstrumentProfile(QStringLiteral("scpi"), &profile, &why);
    auto instrument = std::make_unique<Instrument>(profile);
    if (!instrument->Open(sim.Ports().constLast(), &why)) {
        *error = why.toStdString();
        return nullptr;
    }
    return instrument;
}

// One run to its end; false with the reason when a transducer did not complete.
bool RunOnce(SimProcess& sim, int n, std::string* error) {
    const std::unique_ptr<Instrument> instrument = OpenController(sim, error);
    if (!instrument)
        return false;
    QList<BenchTransducer> transducers;
    for (int i = 0; i < n; ++i)
        transducers.append({sim.Ports()[i], QString()});
    BenchVerification bench(Settings(), transducers, false);
    StabilityCriteria criteria;
    criteria.stableForMs = 0;
    criteria.maxWaitMs = 10000;
    bench.SetInstrument(instrument.get(), sim.Ports().constLast(), criteria);
    bench.Start();
    while (bench.Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (int i = 0; i < n; ++i)
        if (bench.Session(i).End() != SessionEnd::Complete) {
            *error = bench.Session(i).EndReason().toStdString();
            return false;
        }
    return true;
}

// Times one run per iteration; the mean wall time, or -1 once a run failed (the benchmark then
// reports its error).
double MeanRunSeconds(benchmark::State& state, const std::function<bool(std::string*)>& run) {
    double wall = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::string error;
        if (!run(&error)) {
            state.SkipWithError(error.c_str());
            return -1;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        wall += seconds;
    }
    return wall / double(state.iterations());
}

void BM_MultiVerify(benchmark::State& state) {
    const int n = int(state.range(0));
    SimProcess sim(kFirstPort,
                   {"--devices", QString::number(n), "--controller",
                    QStringLiteral("COM%1").arg(kFirstPort + 20), "--tau", "0", "--line-rate"});
    if (!sim.Start()) {
        state.SkipWithError("vesk-sim did not start");
        return;
    }
    const std::clock_t cpuBefore = std::clock();
    const double mean = MeanRunSeconds(state, [&](std::string* e) { return RunOnce(sim, n, e); });
    if (mean < 0)
        return;
    const double cpu = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    if (n == 1)
        g_oneTransducerSeconds = mean;
    if (g_oneTransducerSeconds > 0)
        state.counters["time_ratio"] = mean / g_oneTransducerSeconds;
    state.counters["cpu_per_sample"] = cpu / double(state.iterations() * n * kPoints * kSamples);
}

// A cycle's steps on n transducers, in process: as found, the adjustment written, as left. Every
// transducer has a gain, so every one is adjusted.
bool CycleOnce(SimProcess& sim, int n, std::string* error) {
    const std::unique_ptr<Instrument> instrument = OpenController(sim, error);
    if (!instrument)
        return false;
    StabilityCriteria criteria;
    criteria.stableForMs = 0;
    criteria.maxWaitMs = 10000;
    QList<BenchTransducer> transducers;
    QStringList ports;
    for (int i = 0; i < n; ++i) {
        transducers.append({sim.Ports()[i], QString()});
        ports << sim.Ports()[i];
    }
    const auto verify = [&] {
        BenchVerification bench(Settings(), transducers, false);
        bench.SetInstrument(instrument.get(), sim.Ports().constLast(), criteria);
        bench.Start();
        while (bench.Running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (int i = 0; i < n; ++i)
            if (bench.Session(i).End() != SessionEnd::Complete)
                return bench.Session(i).EndReason();
        return QString();
    };
    QString failed = verify();
    if (failed.isEmpty()) {
        CalibrationSettings settings;
        settings.samples = kSamples;
        settings.settleSeconds = 0;
        settings.samplePeriodMs = 0;
        QString why;
        settings.Parse(&why);
        BenchCalibration calibration(settings, ports);
        calibration.SetInstrument(instrument.get(), sim.Ports().constLast(), criteria);
        bool done = false;
        QObject::connect(&calibration, &BenchCalibration::measured, &calibration,
                         &BenchCalibration::Write);
        QObject::connect(&calibration, &BenchCalibration::finished, [&done] { done = true; });
        calibration.Start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (int i = 0; i < n && failed.isEmpty(); ++i)
            if (calibration.At(i).state != Adjustment::State::Written)
                failed = calibration.At(i).port + QStringLiteral(": ") + calibration.At(i).reason;
    }
    if (failed.isEmpty())
        failed = verify();
    *error = failed.toStdString();
    return failed.isEmpty();
}

double g_oneCycleSeconds = 0;

// time_ratio is T(N) / T(1) of the whole cycle.
void BM_MultiCycle(benchmark::State& state) {
    const int n = int(state.range(0));
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    SimProcess sim(kFirstPort,
                   {"--devices", QString::number(n), "--gains", "0.01", "--controller",
                    QStringLiteral("COM%1").arg(kFirstPort + 20), "--tau", "0", "--line-rate"});
    if (!sim.Start()) {
        state.SkipWithError("vesk-sim did not start");
        return;
    }
    const double mean = MeanRunSeconds(state, [&](std::string* e) { return CycleOnce(sim, n, e); });
    if (mean < 0)
        return;
    if (n == 1)
        g_oneCycleSeconds = mean;
    if (g_oneCycleSeconds > 0)
        state.counters["time_ratio"] = mean / g_oneCycleSeconds;
}

} // namespace

BENCHMARK(BM_MultiVerify)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK(BM_MultiCycle)->Arg(1)->Arg(16)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
