/*
 * Gives a QCustomPlot the program's chart look: panel colour, white plot area, dotted black grids,
 * the elapsed-time and value tickers, a title row above the plot and a blank foot row below it.
 * Automatic margins are switched off, so a PercentMargins attached to the chart sets the outer
 * margins again on each resize. AddPressureSeries adds the line series, and PointCount supplies
 * the bottom ticker with the largest series length.
 */
#include "ChartStyle.h"

#include "DecimatedGraph.h"
#include "ElapsedTimeTicker.h"
#include "ValueTicker.h"

#include <QEvent>

namespace {

const QColor kPanelColour(223, 219, 210);

// The families are tried in order; the style hint guides the fallback when none is installed.
QFont PixelFont(const QStringList& families, int pixels, bool bold, QFont::StyleHint hint) {
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(hint);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void StyleAxis(QCPAxis& axis) {
    axis.grid()->setPen(QPen(Qt::black, 0, Qt::DotLine));
    axis.grid()->setZeroLinePen(Qt::NoPen);
    // Ticks point 4 pixels outward and none inward.
    axis.setTickLength(0, 4);
}

} // namespace

// Parented to the chart, so it is deleted with it; it filters the chart's own events.
PercentMargins::PercentMargins(QCustomPlot& chart, int minTop)
    : QObject(&chart), chart_(chart), minTop_(minTop) {
    chart.installEventFilter(this);
}

void PercentMargins::SetMinTop(int minTop) {
    minTop_ = minTop;
    Apply();
}

void PercentMargins::Apply() {
    // For example, with minTop 30 a chart 500 pixels high gets a top margin of 50 and one 200 high
    // gets 30; a 640-pixel-wide chart gets a right margin of 6.
    const int top = std::max(minTop_, chart_.height() / 10);
    const int right = chart_.width() / 100;
    chart_.plotLayout()->setMargins(QMargins(0, top, right, 0));
}

bool PercentMargins::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &chart_ && event->type() == QEvent::Resize)
        Apply();
    // Resize events are passed on, not swallowed.
    return QObject::eventFilter(watched, event);
}

ChartDecor ApplyChartStyle(QCustomPlot& chart, const QString& title) {
    chart.setLocale(QLocale::c());
    chart.setBackground(kPanelColour);
    chart.axisRect()->setBackground(Qt::white);
    chart.legend->setVisible(false);
    chart.setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);

    QCPAxis& bottom = *chart.xAxis;
    StyleAxis(bottom);
    // The ticker asks PointCount each time it is consulted, so it follows the data as series grow.
    bottom.setTicker(QSharedPointer<QCPAxisTicker>(
        new ElapsedTimeTicker([&chart] { return PointCount(chart); })));
    bottom.setSubTickLength(0, 0);

    QCPAxis& left = *chart.yAxis;
    StyleAxis(left);
    left.setTicker(QSharedPointer<QCPAxisTicker>(new ValueTicker));
    left.setSubTickLength(0, 1);
    left.setLabel(QStringLiteral("   "));
    left.setLabelFont(PixelFont({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")}, 13,
                                true, QFont::SansSerif));
    left.setLabelColor(Qt::black);

    chart.xAxis2->setVisible(false);
    chart.yAxis2->setVisible(false);

    // Fixedsys is a Windows bitmap font; the nearest installed monospace family stands in.
    const QFont titleFont =
        PixelFont({QStringLiteral("Fixedsys"), QStringLiteral("Liberation Mono"),
                   QStringLiteral("DejaVu Sans Mono")},
                  11, false, QFont::TypeWriter);
    auto* titleElement = new QCPTextElement(&chart, title, titleFont);
    titleElement->setTextColor(Qt::black);
    // Inserting row 0 moves the axis rect to row 1, under the title.
    chart.plotLayout()->insertRow(0);
    chart.plotLayout()->addElement(0, 0, titleElement);
    // The foot is one blank line.
    const int footRow = chart.plotLayout()->rowCount();
    chart.plotLayout()->insertRow(footRow);
    chart.plotLayout()->addElement(footRow, 0, new QCPTextElement(&chart, QStringLiteral(" ")));
    // Without this, QCustomPlot's automatic margins would override PercentMargins.
    chart.plotLayout()->setAutoMargins(QCP::msNone);

    auto* margins = new PercentMargins(chart, 0);
    // Applied once now because the chart may not be resized again.
    margins->Apply();
    return {titleElement, margins};
}

// The maximum over the series, not their sum.
int PointCount(const QCustomPlot& chart) {
    int count = 0;
    for (int i = 0; i < chart.graphCount(); ++i)
        count = std::max(count, chart.graph(i)->dataCount());
    return count;
}

DecimatedGraph* AddPressureSeries(QCustomPlot& chart) {
    auto* series = new DecimatedGraph(chart.xAxis, chart.yAxis);
    series->setPen(QPen(Qt::blue, 2));
    series->setName(QStringLiteral("1"));
    series->removeFromLegend();
    // A plain line without antialiasing: much cheaper to draw at many points a pixel.
    series->setAntialiased(false);
    return series;
}
