#include "DecimatedGraph.h"

#include <cmath>

namespace {

// The points of one pixel column, reduced to what the line needs there.
struct Column {
    int pixel = 0;
    int count = 0;
    double firstKey = 0, firstValue = 0;
    double lastKey = 0, lastValue = 0;
    double min = 0, max = 0;

    void Start(int px, double fk, double fv, double lk, double lv, double lo, double hi, int n) {
        pixel = px;
        count = n;
        firstKey = fk;
        firstValue = fv;
        lastKey = lk;
        lastValue = lv;
        min = lo;
        max = hi;
    }

    void Merge(double lk, double lv, double lo, double hi, int n) {
        count += n;
        lastKey = lk;
        lastValue = lv;
        if (lo < min)
            min = lo;
        if (hi > max)
            max = hi;
    }

    // First and last points stay real points, so the line joins its neighbours where it
    // really does; the extremes in between draw the column's vertical span.
    void Emit(QVector<QCPGraphData>& out) const {
        out.append(QCPGraphData(firstKey, firstValue));
        if (count == 1)
            return;
        if (min <= max) {
            const double span = lastKey - firstKey;
            const bool rising = firstValue <= lastValue;
            out.append(QCPGraphData(firstKey + span / 3, rising ? min : max));
            out.append(QCPGraphData(firstKey + span * 2 / 3, rising ? max : min));
        }
        out.append(QCPGraphData(lastKey, lastValue));
    }
};

} // namespace

DecimatedGraph::DecimatedGraph(QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPGraph(keyAxis, valueAxis) {}

void DecimatedGraph::Append(double key, double value) {
    mDataContainer->add(QCPGraphData(key, value));
    cache_.Sync(*mDataContainer);
}

void DecimatedGraph::Clear() {
    mDataContainer->clear();
    cache_.Clear();
}

bool DecimatedGraph::KeyExtent(QCPRange& range) const {
    if (mDataContainer->isEmpty())
        return false;
    range = QCPRange(mDataContainer->constBegin()->key, (mDataContainer->constEnd() - 1)->key);
    return true;
}

bool DecimatedGraph::ValueExtent(QCPRange& range) const {
    cache_.Sync(*mDataContainer);
    return cache_.ValueRange(range);
}

QCPRange DecimatedGraph::getValueRange(bool& foundRange, QCP::SignDomain inSignDomain,
                                       const QCPRange& inKeyRange) const {
    if (inSignDomain != QCP::sdBoth || inKeyRange != QCPRange())
        return QCPGraph::getValueRange(foundRange, inSignDomain, inKeyRange);
    QCPRange range;
    foundRange = ValueExtent(range);
    return range;
}

void DecimatedGraph::getOptimizedLineData(QVector<QCPGraphData>* lineData,
                                          const QCPGraphDataContainer::const_iterator& begin,
                                          const QCPGraphDataContainer::const_iterator& end) const {
    QCPAxis* keyAxis = mKeyAxis.data();
    reduced_ = false;
    if (!lineData || !keyAxis || begin == end || !mAdaptiveSampling ||
        keyAxis->scaleType() != QCPAxis::stLinear) {
        QCPGraph::getOptimizedLineData(lineData, begin, end);
        return;
    }
    cache_.Sync(*mDataContainer);
    const auto origin = mDataContainer->constBegin();
    const int first = int(begin - origin);
    const int last = int(end - origin);
    const double pixelSpan =
        std::abs(keyAxis->coordToPixel(begin->key) - keyAxis->coordToPixel((end - 1)->key));
    const double perPixel = (last - first) / std::max(pixelSpan, 1.0);
    // QCPGraph reduces from two points per pixel on; so do the buckets below.
    reduced_ = last - first >= 2 * pixelSpan + 2;

    // The coarsest buckets that still fit at least twice into a pixel column; with fewer
    // points than that the plain per-point reduction is cheap enough.
    int level = -1;
    while (level + 1 < MinMaxCache::kLevels &&
           double(2 << MinMaxCache::BucketShift(level + 1)) <= perPixel)
        ++level;
    if (level < 0) {
        QCPGraph::getOptimizedLineData(lineData, begin, end);
        return;
    }
    const int shift = MinMaxCache::BucketShift(level);
    const int bucketSize = 1 << shift;

    lineData->clear();
    lineData->reserve(int(pixelSpan + 2) * 4);
    Column column;
    for (int i = first; i < last;) {
        const QCPGraphData& head = *(origin + i);
        int n = 1;
        double lo = head.value, hi = head.value;
        const QCPGraphData* tail = &head;
        if ((i & (bucketSize - 1)) == 0 && i + bucketSize <= last) {
            const MinMaxCache::Bucket& bucket = cache_.At(level, i >> shift);
            n = bucketSize;
            lo = bucket.min;
            hi = bucket.max;
            tail = &*(origin + (i + bucketSize - 1));
        }
        const int pixel = int(std::floor(keyAxis->coordToPixel(head.key)));
        if (column.count > 0 && pixel == column.pixel) {
            column.Merge(tail->key, tail->value, lo, hi, n);
        } else {
            if (column.count > 0)
                column.Emit(*lineData);
            column.Start(pixel, head.key, head.value, tail->key, tail->value, lo, hi, n);
        }
        i += n;
    }
    if (column.count > 0)
        column.Emit(*lineData);
}

void DecimatedGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const {
    const QPen pen = painter->pen();
    QCPAxis* keyAxis = mKeyAxis.data();
    // Pixel output of a reduced line only: printing and vector output keep the real strokes.
    if (!reduced_ || !keyAxis || keyAxis->orientation() != Qt::Horizontal ||
        pen.style() != Qt::SolidLine || pen.color().alpha() == 0 || antialiased() ||
        painter->modes().testFlag(QCPPainter::pmVectorized)) {
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    // A reduced line is a vertical span per pixel column joined to its neighbours. Stroking a
    // wide pen costs about a microsecond a segment, so each column becomes one filled
    // rectangle the pen's width wide, and only long segments (gaps in dense data) are stroked.
    const int width = std::max(1, int(std::lround(pen.widthF())));
    const QColor colour = pen.color();
    int column = 0;
    double lo = 0, hi = -1;
    const auto flush = [&] {
        if (lo <= hi)
            painter->fillRect(QRectF(column - (width - 1) / 2, std::floor(lo - (width - 1) / 2.0),
                                     width, std::floor(hi) - std::floor(lo) + width),
                              colour);
        hi = lo - 1;
    };
    applyDefaultAntialiasingHint(painter);
    for (int i = 1; i < lines.size(); ++i) {
        const QPointF& a = lines[i - 1];
        const QPointF& b = lines[i];
        // NaN is a gap in the line; an infinite value has no place on the chart either.
        if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) ||
            !std::isfinite(b.y()))
            continue;
        if (std::abs(b.x() - a.x()) > 2) {
            flush();
            painter->drawLine(a, b);
            continue;
        }
        const int at = int(std::floor(std::min(a.x(), b.x())));
        if (at != column) {
            flush();
            column = at;
        }
        if (lo > hi) {
            lo = std::min(a.y(), b.y());
            hi = std::max(a.y(), b.y());
        } else {
            lo = std::min({lo, a.y(), b.y()});
            hi = std::max({hi, a.y(), b.y()});
        }
    }
    flush();
}
