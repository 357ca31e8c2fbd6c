// The long-run graph must draw the same envelope as the points it stands for.
#include "DecimatedGraph.h"

#include <QTest>
#include <qcustomplot.h>

#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

namespace {

// Probe exposes the graph's protected culling and line-reduction steps, so the test can compare
// what would be drawn with the raw points behind it.
class Probe : public DecimatedGraph {
public:
    using DecimatedGraph::DecimatedGraph;

    // What the graph would draw for the axis ranges now in force, and the points it stands for.
    QVector<QCPGraphData> Line(QCPGraphDataContainer::const_iterator& begin,
                               QCPGraphDataContainer::const_iterator& end) const {
        // begin and end are out-parameters narrowed to the span the key axis range shows, so the
        // caller can walk exactly the points the reduced line stands for.
        getVisibleDataBounds(begin, end, QCPDataRange(0, dataCount()));
        QVector<QCPGraphData> line;
        // The line is built from that same span, so the raw ranges per column and the drawn ranges
        // cover identical points.
        getOptimizedLineData(&line, begin, end);
        return line;
    }
};

// A slow wave with jitter and rare tall spikes, which a careless reduction loses.
double Sample(int i, double scale) {
    // A spike lands where i % 9973 == 5, for example at 5 and 9978. Its 500 sits far above the
    // wave's ±10 and the jitter's 0 to 9.99, so any reduction that averages or skips points loses
    // it.
    const double spike = i % 9973 == 5 ? 500 : 0;
    // The jitter (i*7919 % 1000)/100 runs from 0 to 9.99. qint64 is needed because i*7919 reaches
    // about 7.9e9 for a million points, past int. scale lets the refill case first append values
    // 100 times larger.
    return scale * (std::sin(i * 0.01) * 10 + (qint64(i) * 7919 % 1000) / 100.0 + spike);
}

constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

class TestDecimation : public QObject {
    Q_OBJECT

private slots:
    // The rows cover fewer points than the plot is wide, window edges that fall between keys, a
    // narrow window with few points per pixel, a million points, and a graph refilled after Clear.
    void envelopeKept_data() {
        QTest::addColumn<int>("points");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<bool>("refill");
        QTest::newRow("fewer points than pixels") << 500 << 0.0 << 499.0 << false;
        QTest::newRow("a day, all shown") << 86400 << 0.0 << 86399.0 << false;
        QTest::newRow("window not on bucket edges") << 200000 << 12345.3 << 187654.7 << false;
        QTest::newRow("narrow window, few per pixel") << 200000 << 1000.5 << 7000.5 << false;
        QTest::newRow("a million") << 1000000 << 0.0 << 999999.0 << false;
        // The refill row first appends the 100-times samples, so extremes left over from them
        // would break both the envelope check and the extent check.
        QTest::newRow("refilled after Clear") << 100000 << 0.0 << 99999.0 << true;
    }
    void envelopeKept() {
        QFETCH(int, points);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(bool, refill);
        QCustomPlot plot;
        // A fixed widget size gives the key axis a definite pixel width, so keys map onto stable
        // pixel columns.
        plot.resize(700, 400);
        auto* graph = new Probe(plot.xAxis, plot.yAxis);
        if (refill) {
            for (int i = 0; i < points; ++i)
                graph->Append(i, Sample(i, 100));
            QCPGraphDataContainer::const_iterator b, e;
            // Builds the graph's drawn line for the first fill, so Clear is tested on a graph that
            // has already been drawn.
            graph->Line(b, e); // the cache is in use
            graph->Clear();
        }
        for (int i = 0; i < points; ++i)
            graph->Append(i, Sample(i, 1));
        plot.xAxis->setRange(lower, upper);
        plot.yAxis->setRange(-20, 530);
        // The replot lays out the axis rect, which coordToPixel needs before it can give the
        // columns compared below.
        plot.replot(); // lays out the axes

        QCPGraphDataContainer::const_iterator begin, end;
        const QVector<QCPGraphData> line = graph->Line(begin, end);
        QCPAxis& x = *plot.xAxis;
        // Flooring puts keys at 12.0 px and 12.9 px into the same column 12.
        const auto column = [&x](double key) { return int(std::floor(x.coordToPixel(key))); };

        // Each drawn value must be the value of some point, so the reduction may only pick points,
        // never average them. The set compares doubles exactly.
        std::unordered_set<double> values;
        std::map<int, QCPRange> raw;
        for (auto it = begin; it != end; ++it) {
            values.insert(it->value);
            // try_emplace opens a column's range at its first value, and expand widens it with
            // each later value.
            auto slot = raw.try_emplace(column(it->key), it->value, it->value).first;
            slot->second.expand(it->value);
        }
        std::map<int, QCPRange> drawn;
        for (int i = 0; i < line.size(); ++i) {
            if (i > 0)
                QVERIFY(line[i].key >= line[i - 1].key);
            QVERIFY2(values.count(line[i].value), "a drawn value that no point has");
            auto slot = drawn.try_emplace(column(line[i].key), line[i].value, line[i].value).first;
            slot->second.expand(line[i].value);
        }
        const double span = std::abs(x.coordToPixel(begin->key) - x.coordToPixel((end - 1)->key));
        // The drawn line may have at most four points per column across the span, plus three
        // columns of slack, unless the span has fewer points than that. A 600 px span, for
        // example, allows 4*(600+3) = 2412.
        QVERIFY2(line.size() <= std::max(4 * (span + 3), double(end - begin)),
                 qPrintable(QString::number(line.size())));
        // Every pixel column's extremes are drawn there or in a neighbouring column.
        for (const auto& [px, range] : raw) {
            // A column's extremes may be drawn at a key in the column next to it, so each raw
            // column is checked against the combined drawn range of columns px-1 to px+1.
            double lo = kInf, hi = -kInf;
            for (int c = px - 1; c <= px + 1; ++c) {
                const auto found = drawn.find(c);
                if (found != drawn.end()) {
                    lo = std::min(lo, found->second.lower);
                    hi = std::max(hi, found->second.upper);
                }
            }
            QVERIFY2(lo <= range.lower && hi >= range.upper,
                     qPrintable(QStringLiteral("column %1").arg(px)));
        }
        // The running extent is that of all points, not only of the shown ones.
        double lo = kInf, hi = -kInf;
        // The extent is recomputed over every point of the last fill, including those outside the
        // window, and compared exactly, so ValueExtent must hold actual sample values.
        for (int i = 0; i < points; ++i) {
            lo = std::min(lo, Sample(i, 1));
            hi = std::max(hi, Sample(i, 1));
        }
        QCPRange extent;
        QVERIFY(graph->ValueExtent(extent));
        QCOMPARE(extent.lower, lo);
        QCOMPARE(extent.upper, hi);
    }
};

QTEST_MAIN(TestDecimation)
#include "tst_decimation.moc"
