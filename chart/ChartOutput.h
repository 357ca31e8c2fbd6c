// The chart on paper and in a picture file.
#pragma once

#include <QString>

class QCustomPlot;
class QPrinter;

// One landscape page, the chart stretched into the page less 15 % on each side, as a job
// named after the chart. Returns 0, or -1 when the printer could not be opened.
int PrintChart(QCustomPlot& chart, QPrinter& printer);

// The chart at its on-screen size on white, as a Windows bitmap. False when the file could
// not be written.
bool SaveChartBitmap(QCustomPlot& chart, const QString& path);
