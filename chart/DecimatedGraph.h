// A line graph for long runs: it keeps its value extent while points are appended and draws
// through a min/max cache, so neither rescaling nor a redraw reads every point.
#pragma once

#include "MinMaxCache.h"

#include <qcustomplot.h>

class DecimatedGraph : public QCPGraph {
public:
    DecimatedGraph(QCPAxis* keyAxis, QCPAxis* valueAxis);

    // Appends a point; keys are expected in ascending order (others still work, more slowly).
    void Append(double key, double value);
    void Clear();
    int PointCount() const { return mDataContainer->size(); }

    // Extents of all points without reading them; false when the graph has none.
    bool KeyExtent(QCPRange& range) const;
    bool ValueExtent(QCPRange& range) const;

    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void getOptimizedLineData(QVector<QCPGraphData>* lineData,
                              const QCPGraphDataContainer::const_iterator& begin,
                              const QCPGraphDataContainer::const_iterator& end) const override;
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;

private:
    mutable MinMaxCache cache_;
    // The last line was reduced to a few points per pixel column.
    mutable bool reduced_ = false;
};
