#include "ElapsedTimeTicker.h"

#include <array>
#include <cmath>

ElapsedTimeTicker::ElapsedTimeTicker() {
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

QString ElapsedTimeTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
    const qint64 n = std::llround(tick);
    // Only points carry labels, and no point lies left of the first one.
    if (n < 0)
        return QString();
    return Label(n);
}
