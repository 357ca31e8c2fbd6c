// A bench verification of N transducers behind a controller, against vesk-sim --line-rate at
// --tau 0: 3 points, 5 samples each. Every transducer has its own link, so N of them should take
// about as long as one: time_ratio is T(N) / T(1); cpu_per_sample is this process's CPU time per
// transducer sample.
#include "BenchVerification.h"
#include "Instrument.h"
#include "InstrumentProfile.h"
#include "SimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <ctime>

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

// One run to its end; false with the reason when a transducer did not complete.
bool RunOnce(SimProcess& sim, int n, std::string* error) {
    InstrumentProfile profile;
    QString why;
    LoadInstrumentProfile(QStringLiteral("scpi"), &profile, &why);
    Instrument instrument(profile);
    if (!instrument.Open(sim.Ports().constLast(), &why)) {
        *error = why.toStdString();
        return false;
    }
    QList<BenchTransducer> transducers;
    for (int i = 0; i < n; ++i)
        transducers.append({sim.Ports()[i], QString()});
    BenchVerification bench(Settings(), transducers, false);
    StabilityCriteria criteria;
    criteria.stableForMs = 0;
    criteria.maxWaitMs = 10000;
    bench.SetInstrument(&instrument, sim.Ports().constLast(), criteria);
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

void BM_MultiVerify(benchmark::State& state) {
    const int n = int(state.range(0));
    SimProcess sim(kFirstPort,
                   {"--devices", QString::number(n), "--controller",
                    QStringLiteral("COM%1").arg(kFirstPort + 20), "--tau", "0", "--line-rate"});
    if (!sim.Start()) {
        state.SkipWithError("vesk-sim did not start");
        return;
    }
    double wall = 0;
    const std::clock_t cpuBefore = std::clock();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::string error;
        if (!RunOnce(sim, n, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        wall += seconds;
    }
    const double cpu = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
    const double mean = wall / double(state.iterations());
    if (n == 1)
        g_oneTransducerSeconds = mean;
    if (g_oneTransducerSeconds > 0)
        state.counters["time_ratio"] = mean / g_oneTransducerSeconds;
    state.counters["cpu_per_sample"] = cpu / double(state.iterations() * n * kPoints * kSamples);
}

} // namespace

BENCHMARK(BM_MultiVerify)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
