// Whole chains against vesk-sim --line-rate, which paces both directions as a 1200-baud line:
// "Считать" of a type "43" device, and the confirmed calibration write. The wall time against
// the line time of the bytes that were actually exchanged; a ratio near 1 means no idle gap
// between a reply and the next request.
#include "Dialogs.h"
#include "Frame_RS232.h"
#include "SharedState.h"
#include "SimProcess.h"
#include "TVaComm.h"
#include "Unit1.h"
#include "Unitcalib.h"
#include "Workstation.h"

#include <QDialog>
#include <QElapsedTimer>

#include <algorithm>
#include <functional>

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

// Starts the chain once per iteration, waits until it has ended and the port is closed, and
// reports the wall time against the line time of the bytes exchanged meanwhile.
void MeasureChain(benchmark::State& state, SimProcess& sim, const Dialogs::Recorder& boxes,
                  const std::function<void()>& start) {
    double wallSeconds = 0;
    double lineSeconds = 0;
    qint64 logged = sim.Log().size();
    for (auto _ : state) {
        QElapsedTimer wall;
        wall.start();
        start();
        while (!ChainDone())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);

        const int failures = boxes.count(Dialogs::Kind::Error) + boxes.count(Dialogs::Kind::Plain);
        if (failures > 0) {
            state.SkipWithError(boxes.records.last().text.toStdString().c_str());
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

// The workstation and the simulator on a paced line, the link set as a link check leaves it:
// 1200 baud, 1000 ms, one repeat.
struct PacedBench {
    Dialogs::Recorder boxes;
    Workstation station;
    SimProcess sim{kSimPort, {QStringLiteral("--line-rate")}};

    bool Start() {
        station.Show();
        if (!sim.Start())
            return false;
        Form1->RS->SetPortByName(sim.PortName(), 1200, 1000, 1);
        return true;
    }
};

void BM_SettingsReadChain(benchmark::State& state) {
    PacedBench bench;
    if (!bench.Start()) {
        state.SkipWithError("vesk-sim did not start");
        return;
    }
    MeasureChain(state, bench.sim, bench.boxes,
                 [] { Form1->FrameVesk_Param1->Btn_ReadDevParamsClick(); });
}

// The calibration frame as it stands after both points were accepted: references 0 and 100 read
// as 0 and 100, so the table written is the one the device holds.
void ReadyToWrite() {
    TFrameCalib& calib = *Form1->FrameVesk_Param1->FrameCalib1;
    const float identity[10][6] = {{0, 1, 0, 0, 0, 0}};
    std::copy(&identity[0][0], &identity[0][0] + 60, &calib.CalibCoef[0][0]);
    calib.Edit_etl_min->setText(QStringLiteral("0"));
    calib.Edit_etl_max->setText(QStringLiteral("100"));
    calib.Edit_meas_min->setText(QStringLiteral("0.0000 кПа"));
    calib.Edit_meas_max->setText(QStringLiteral("100.0000 кПа"));
    calib.BuzzerToRestore = 100;
    calib.BitBtn_Cancel->setEnabled(true);
    calib.BitBtn_WriteNewCalib->setEnabled(true);
}

void BM_CalibWriteChain(benchmark::State& state) {
    PacedBench bench;
    if (!bench.Start()) {
        state.SkipWithError("vesk-sim did not start");
        return;
    }
    // The read grants the access the calibration write starts without, as the coefficient
    // read of a real calibration does.
    Form1->FrameVesk_Param1->Btn_ReadDevParamsClick();
    while (!ChainDone())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    bench.boxes.modalAnswer = [](QDialog&) { return int(QDialog::Accepted); };
    MeasureChain(state, bench.sim, bench.boxes, [] {
        ReadyToWrite();
        Form1->FrameVesk_Param1->FrameCalib1->BitBtn_WriteNewCalibClick();
    });
}

// "Считать" pressed again 100 ms into the read chain: the second chain waits for the reply to
// the request the first left on the line. Its cost over a clean chain, in time-outs.
void BM_RereadDuringChain(benchmark::State& state) {
    PacedBench bench;
    if (!bench.Start()) {
        state.SkipWithError("vesk-sim did not start");
        return;
    }
    const auto read = [] { Form1->FrameVesk_Param1->Btn_ReadDevParamsClick(); };
    const auto runChain = [&](const std::function<void()>& start) {
        QElapsedTimer wall;
        wall.start();
        start();
        while (!ChainDone())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return double(wall.nsecsElapsed()) / 1e9;
    };
    const double clean = runChain(read);
    double extra = 0;
    for (auto _ : state) {
        const double seconds = runChain([&] {
            read();
            QElapsedTimer first;
            first.start();
            while (first.elapsed() < 100)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            read();
        });
        state.SetIterationTime(seconds);
        if (bench.boxes.count(Dialogs::Kind::Error) + bench.boxes.count(Dialogs::Kind::Plain) > 0) {
            state.SkipWithError(bench.boxes.records.last().text.toStdString().c_str());
            return;
        }
        extra += seconds - clean;
    }
    const double timeout = Form1->RS->TimerTimeout->interval() / 1000.0;
    state.counters["clean_s"] = clean;
    state.counters["extra_timeouts"] = extra / double(state.iterations()) / timeout;
}

BENCHMARK(BM_SettingsReadChain)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalibWriteChain)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RereadDuringChain)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
