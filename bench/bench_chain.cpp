// The whole "Считать" chain of a type "43" device against vesk-sim --line-rate, which paces
// both directions as a 1200-baud line: the wall time against the line time of the bytes that
// were actually exchanged. A ratio near 1 means no idle gap between a reply and the next request.
#include "Dialogs.h"
#include "Frame_RS232.h"
#include "SharedState.h"
#include "SimProcess.h"
#include "TVaComm.h"
#include "Unit1.h"
#include "Workstation.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSimPort = 189;
constexpr double kBitsPerByte = 10; // start bit, 8 data bits, stop bit
constexpr double kBaudRate = 1200;

// Bytes on the line for the simulator's log lines ("> :241;37;00008B;4090"): the frame text
// with its start byte and CR, which take the place of the two-character mark.
qint64 LineBytes(const QStringList& log) {
    qint64 bytes = 0;
    for (const QString& line : log)
        bytes += line.size();
    return bytes;
}

bool ChainDone() {
    return RequestStep == 0 && !Form1->RS->VaComm1->Active();
}

void BM_SettingsReadChain(benchmark::State& state) {
    Dialogs::Recorder boxes;
    Workstation station;
    station.Show();
    SimProcess sim(kSimPort, {QStringLiteral("--line-rate")});
    if (!sim.Start()) {
        state.SkipWithError("vesk-sim did not start");
        return;
    }
    // As a link check leaves the link: 1200 baud, 1000 ms, one repeat.
    Form1->RS->SetPortByName(sim.PortName(), 1200, 1000, 1);

    double wallSeconds = 0;
    double lineSeconds = 0;
    qint64 logged = 0;
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        Form1->FrameVesk_Param1->Btn_ReadDevParamsClick();
        while (!ChainDone())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);

        if (!boxes.records.isEmpty()) {
            state.SkipWithError(boxes.records.first().text.toStdString().c_str());
            return;
        }
        const QStringList log = sim.Log();
        wallSeconds += seconds;
        lineSeconds += double(LineBytes(log.mid(logged))) * kBitsPerByte / kBaudRate;
        logged = log.size();
    }
    state.counters["line_ratio"] = wallSeconds / lineSeconds;
    state.counters["line_s"] = lineSeconds / double(state.iterations());
}

BENCHMARK(BM_SettingsReadChain)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
