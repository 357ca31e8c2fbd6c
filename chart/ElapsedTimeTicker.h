// Bottom-axis labels of the pressure charts: a point's key n is its index at one point a
// second, shown as minutes and hundredths of a minute.
#pragma once

#include <qcustomplot.h>

#include <functional>

class ElapsedTimeTicker : public QCPAxisTicker {
public:
    // Only points carry labels: ticks stand at keys 0..pointCount() - 1 only.
    explicit ElapsedTimeTicker(std::function<int()> pointCount);

    // "%d.%02d" of n / 60 and (n mod 60) * 100 / 60, truncating; "." whatever the locale.
    static QString Label(qint64 n);

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;

private:
    std::function<int()> pointCount_;
};
