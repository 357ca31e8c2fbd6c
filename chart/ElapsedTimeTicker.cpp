#include "ElapsedTimeTicker.h"

#include <algorithm>
#include <array>
#include <cmath>

ElapsedTimeTicker::ElapsedTimeTicker(std::function<int()> pointCount)
    : pointCount_(std::move(pointCount)) {
    setTickCount(7);
}

QString ElapsedTimeTicker::Label(qint64 n) {
    return QString::asprintf("%lld.%02lld", n / 60, (n % 60) * 100 / 60);
}

double ElapsedTimeTicker::getTickStep(const QCPRange& range) {
    // Steps in points (seconds) that give round minute labels: 6 points are 0.10 min.
    static constexpr std::array<double, 15> steps{1,   2,   3,   6,   12,   30,   60,  120,
                                                  180, 300, 600, 900, 1200, 1800, 3600};
    const double wanted = range.size() / std::max(1, mTickCount);
    for (double step : steps) {
        if (step >= wanted)
            return step;
    }
    // Beyond an hour: whole hours with a readable mantissa.
    return std::ceil(cleanMantissa(wanted / 3600.0)) * 3600.0;
}

int ElapsedTimeTicker::getSubTickCount(double) {
    return 4;
}

QVector<double> ElapsedTimeTicker::createTickVector(double tickStep, const QCPRange& range) {
    QVector<double> ticks = QCPAxisTicker::createTickVector(tickStep, range);
    // An empty chart has no labels, and a zoomed-out one none beyond its last point.
    const qint64 count = pointCount_();
    ticks.erase(std::remove_if(ticks.begin(), ticks.end(),
                               [count](double tick) {
                                   const qint64 n = std::llround(tick);
                                   return n < 0 || n >= count;
                               }),
                ticks.end());
    return ticks;
}

QString ElapsedTimeTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
    return Label(std::llround(tick));
}
