/*
 * Labels the value axis with a fixed pattern that ignores the locale QCustomPlot passes, and keeps
 * the tick step at 1e-9 or more.
 */
#include "ValueTicker.h"

#include "NumberFormat.h"

ValueTicker::ValueTicker() {
    setTickCount(6);
}

QString ValueTicker::Label(double value) {
    return FormatFloat(QStringLiteral("#,##0.######"), value);
}

double ValueTicker::getTickStep(const QCPRange& range) {
    // The smallest increment the axis may use.
    return std::max(QCPAxisTicker::getTickStep(range), 1e-9);
}

QString ValueTicker::getTickLabel(double tick, const QLocale&, QChar, int) {
    return Label(tick);
}
