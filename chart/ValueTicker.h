// Left-axis labels of the pressure charts: "#,##0.######" with "." as the decimal separator.
#pragma once

#include <qcustomplot.h>

class ValueTicker : public QCPAxisTicker {
public:
    ValueTicker();

    static QString Label(double value);

protected:
    double getTickStep(const QCPRange& range) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override;
};
