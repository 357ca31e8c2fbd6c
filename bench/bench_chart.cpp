// Cost of one new point on long runs: our chart frame against a bare QCustomPlot graph, both
// drawn at the size the chart has in the main window.
#include "Frame_graph.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <malloc.h>

#include <cmath>

namespace {

const QSize kChartSize(640, 520);

// A pressure reading with a slow drift and jitter, as a stability run shows it.
float Sample(int i) {
    return float(101.325 + std::sin(i * 0.0007) * 2 + (qint64(i) * 7919 % 1000) * 1e-4);
}

size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void FillFrame(TFrameGraph& frame, int from, int to) {
    for (int i = from; i < to; ++i)
        frame.AddPoint(0, Sample(i));
}

void BM_ChartAddPoint(benchmark::State& state) {
    const int points = int(state.range(0));
    TFrameGraph frame;
    frame.show();
    QCoreApplication::processEvents();
    // Size the frame so that the chart inside it has the main window's size.
    frame.resize(frame.size() + kChartSize - frame.Chart->size());
    QCoreApplication::processEvents();

    const int base = std::min(points, 10000);
    FillFrame(frame, 0, base);
    frame.Chart->replot(QCustomPlot::rpImmediateRefresh);
    const size_t heapAtBase = HeapInUse();
    FillFrame(frame, base, points);
    frame.Chart->replot(QCustomPlot::rpImmediateRefresh);
    const size_t heapAtPoints = HeapInUse();

    int next = points;
    for (auto _ : state) {
        frame.AddPoint(0, Sample(next++));
        frame.Chart->replot(QCustomPlot::rpImmediateRefresh);
    }
    if (points > base)
        state.counters["bytes_per_point"] =
            (double(heapAtPoints) - double(heapAtBase)) / double(points - base);
    state.counters["chart_width"] = frame.Chart->width();
    state.counters["chart_height"] = frame.Chart->height();
}

void BM_BareQCustomPlot(benchmark::State& state) {
    const int points = int(state.range(0));
    QCustomPlot plot;
    plot.resize(kChartSize);
    plot.show();
    QCoreApplication::processEvents();
    QCPGraph* graph = plot.addGraph();
    QVector<double> keys(points), values(points);
    for (int i = 0; i < points; ++i) {
        keys[i] = i;
        values[i] = Sample(i);
    }
    graph->addData(keys, values, true);

    int next = points;
    for (auto _ : state) {
        graph->addData(next, Sample(next));
        ++next;
        plot.rescaleAxes();
        plot.replot(QCustomPlot::rpImmediateRefresh);
    }
}

} // namespace

BENCHMARK(BM_ChartAddPoint)->Arg(10000)->Arg(86400)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareQCustomPlot)->Arg(10000)->Arg(86400)->Arg(1000000)->Unit(benchmark::kMillisecond);
