/*
 * Puts a chart on a landscape printer page through Printing::PrintLandscape and into a BMP
 * picture; both draw it with a QCPPainter at its on-screen size.
 */
#include "ChartOutput.h"

#include "Printing.h"

#include <QImage>
#include <QPrinter>
#include <qcustomplot.h>

int PrintChart(QCustomPlot& chart, QPrinter& printer) {
    // A chart with no object name prints as a job named "Chart".
    const QString job = chart.objectName().isEmpty() ? QStringLiteral("Chart") : chart.objectName();
    // Clamped to at least 1 so the scale factors below never divide by zero, as with a chart never
    // shown and 0 pixels wide.
    const int width = std::max(1, chart.width());
    const int height = std::max(1, chart.height());
    return Printing::PrintLandscape(printer, job, [&](QPrinter& device, const QRect& target) {
        QCPPainter painter;
        if (!painter.begin(&device))
            return false;
        // Vectorized mode makes DecimatedGraph::drawLinePlot stroke the real line rather than
        // filling pixel columns.
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        painter.setMode(QCPPainter::pmNonCosmetic);
        // Laid out at its on-screen size, then stretched to the rectangle.
        painter.translate(target.topLeft());
        // For example, a chart 800 pixels wide drawn into a 1600-pixel-wide target is scaled by 2.
        painter.scale(double(target.width()) / width, double(target.height()) / height);
        chart.toPainter(&painter, width, height);
        return painter.end();
    });
}

bool SaveChartBitmap(QCustomPlot& chart, const QString& path) {
    const int width = std::max(1, chart.width());
    const int height = std::max(1, chart.height());
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in its own block so its painting has ended before the image is saved.
        QCPPainter painter(&image);
        painter.setMode(QCPPainter::pmNoCaching);
        chart.toPainter(&painter, width, height);
    }
    return image.save(path, "BMP");
}
