// The look shared by the program's pressure charts (the chart frame and the calibration
// chart): panel colour, white plot area, black grids, elapsed-time and value labels, title.
#pragma once

#include <QObject>

class DecimatedGraph;
class QCPTextElement;
class QCustomPlot;

// Keeps the chart's outer margins at a share of its size as it is resized: top 10 %,
// right 1 %, bottom and left none; the top never below minTop pixels (room for a toolbar).
class PercentMargins : public QObject {
public:
    PercentMargins(QCustomPlot& chart, int minTop);
    void SetMinTop(int minTop);
    void Apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCustomPlot& chart_;
    int minTop_;
};

struct ChartDecor {
    QCPTextElement* title;
    PercentMargins* margins;
};

ChartDecor ApplyChartStyle(QCustomPlot& chart, const QString& title);

// The largest number of points over the chart's series (0 with none).
int PointCount(const QCustomPlot& chart);

// The series of a pressure chart: blue line 2 pixels wide, kept out of the legend.
DecimatedGraph* AddPressureSeries(QCustomPlot& chart);
