/*
 * Tests the chart frame TFrameGraph and the two axis tickers. A shown frame receives points
 * through AddPoint, and its toolbar buttons are found by object name and clicked. The axis ranges
 * the frame stores (BottomAxis and LeftAxis: min, max and automatic) are then checked against what
 * the QCustomPlot axes show. ElapsedTimeTicker and ValueTicker are driven directly through
 * generate. Dialogs::Recorder captures message boxes and file dialogs, and initTestCase replaces
 * TFrameGraph::QuitHook so that a fatal chart error adds to quits_ instead of ending the run.
 * Printing and saving write into temporary folders, and the tests then inspect the bytes written.
 */
#include "ChartOutput.h"
#include "Dialogs.h"
#include "ElapsedTimeTicker.h"
#include "Frame_graph.h"
#include "ValueTicker.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <qcustomplot.h>

#include <limits>
#include <memory>

// Lets QCPRange be a column type in QTest data tables, as steps_data uses it.
Q_DECLARE_METATYPE(QCPRange)

namespace {

// A shown frame, as on the measurement tab.
struct Frame {
    TFrameGraph graph;
    // A real size and a shown widget give the axis rect its geometry, which tick generation, mouse
    // positions and saved image sizes all depend on.
    Frame() {
        graph.resize(660, 560);
        graph.show();
    }
    // Points 0..count-1 whose values equal their keys.
    void Fill(int count) {
        // For example, Fill(101) gives keys and values 0..100, so both automatic axes span 0..100,
        // which steps relies on.
        for (int i = 0; i < count; ++i)
            graph.AddPoint(0, float(i));
    }
    // Searches at any depth, because the toolbar buttons sit inside child widgets; the tests use
    // the names Left, Right, Up, Down, ZoomIn, ZoomOut, NoZoom, Print and Save.
    QToolButton* Button(const QString& name) {
        return graph.findChild<QToolButton*>(name, Qt::FindChildrenRecursively);
    }
};

// The Base role is the spin box's edit background, which typedIntoLast compares with the Button
// role (button face) or with white.
QColor FieldColour(const QSpinBox& spin) {
    return spin.palette().color(QPalette::Base);
}

} // namespace

class TestChart : public QObject {
    Q_OBJECT

    int quits_ = 0;

private slots:
    // Set once for the whole run, so the fatal path in noSuchSeries is counted instead of quitting
    // the test program.
    void initTestCase() {
        TFrameGraph::QuitHook = [this] { ++quits_; };
    }
    // Each test starts from zero so that noSuchSeries can compare quits_ with the number of boxes
    // it expects.
    void init() { quits_ = 0; }

    void labels_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("label");
        // The label is n/60 truncated to two decimals, not rounded: 4/60 = 0.0667 gives "0.06",
        // and 59/60 = 0.983 gives "0.98".
        const char* firstTen[] = {"0.00", "0.01", "0.03", "0.05", "0.06",
                                  "0.08", "0.10", "0.11", "0.13", "0.15"};
        for (int n = 0; n < 10; ++n)
            QTest::addRow("point %d", n) << n << firstTen[n];
        QTest::newRow("half a minute") << 30 << "0.50";
        QTest::newRow("59 truncates") << 59 << "0.98";
        QTest::newRow("61") << 61 << "1.01";
        QTest::newRow("an hour") << 3600 << "60.00";
    }
    void labels() {
        QFETCH(int, n);
        QFETCH(QString, label);
        QCOMPARE(ElapsedTimeTicker::Label(n), label);
        // Through the axis, with a locale whose decimal separator is a comma.
        ElapsedTimeTicker ticker([n] { return n + 1; });
        QVector<double> ticks;
        QVector<QString> labels;
        ticker.generate(QCPRange(n - 0.4, n + 0.4), QLocale(QLocale::Russian), QLatin1Char('g'), 6,
                        ticks, nullptr, &labels);
        QCOMPARE(ticks, QVector<double>{double(n)});
        QCOMPARE(labels, QVector<QString>{label});
    }

    // Ticks and labels stand at points only, as the axis shows them after a redraw.
    void bottomLabels_data() {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("zoomOuts");
        QTest::addColumn<QStringList>("labels"); // empty: any labels of points 0..points-1
        // When the expected list is empty and there are no points, the shown labels are compared
        // exactly, so an empty chart must show no labels at all.
        QTest::newRow("empty chart") << 0 << 0 << QStringList{};
        QTest::newRow("one point") << 1 << 0 << QStringList{"0.00"};
        QTest::newRow("zoomed out past the last point") << 10 << 6 << QStringList{};
        QTest::newRow("zoomed out, long run") << 500 << 6 << QStringList{};
    }
    void bottomLabels() {
        QFETCH(int, points);
        QFETCH(int, zoomOuts);
        QFETCH(QStringList, labels);
        Frame f;
        f.Fill(points);
        for (int i = 0; i < zoomOuts; ++i)
            f.Button(QStringLiteral("ZoomOut"))->click();
        // Tick vectors and their labels are computed during a replot, so without one they would
        // reflect the range as it stood before the zoom-outs.
        f.graph.Chart->replot();
        const QCPAxis& axis = *f.graph.Chart->xAxis;
        const QVector<double> ticks = axis.tickVector();
        const QStringList shown(axis.tickVectorLabels().cbegin(), axis.tickVectorLabels().cend());
        if (points == 0 || !labels.isEmpty()) {
            QCOMPARE(shown, labels);
            return;
        }
        // After six zoom-outs the range reaches past both ends of the data, yet the loop below
        // requires every tick to fall on keys 0..points-1.
        QVERIFY(axis.range().lower < 0 && axis.range().upper > points - 1);
        QVERIFY(!ticks.isEmpty());
        for (int i = 0; i < ticks.size(); ++i) {
            QVERIFY2(ticks[i] >= 0 && ticks[i] <= points - 1, qPrintable(shown[i]));
            // Each tick's label must be the elapsed-time label of that point, truncated to an
            // integer key.
            QCOMPARE(shown[i], ElapsedTimeTicker::Label(qint64(ticks[i])));
        }
    }

    void valueLabelsKeepThePoint() {
        ValueTicker ticker;
        QVector<double> ticks;
        QVector<QString> labels;
        // Under a locale whose decimal separator is a comma, value labels must still use '.', and
        // the tenth-wide range must produce a label at 101.32.
        ticker.generate(QCPRange(101.3, 101.4), QLocale(QLocale::Russian), QLatin1Char('g'), 6,
                        ticks, nullptr, &labels);
        QVERIFY(labels.contains(QStringLiteral("101.32")));
        for (const QString& label : labels)
            QVERIFY2(!label.contains(QLatin1Char(',')), qPrintable(label));
    }

    void pointsTakeTheirPositionAsKey() {
        Frame f;
        // The keys must be the insertion positions 0, 1, 2 whatever the values are, including a
        // negative value and one near the float maximum.
        const float values[] = {101.325f, -0.5f, 3.4e38f};
        for (float v : values)
            f.graph.AddPoint(0, v);
        auto data = f.graph.Series1->data();
        QCOMPARE(data->size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE((data->constBegin() + i)->key, double(i));
            QCOMPARE((data->constBegin() + i)->value, double(values[i]));
        }
    }

    void valuesThatAreNotNumbersLeaveTheScaleAlone() {
        Frame f;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        // NaN and the infinities are stored (five points in all) but do not reach the running
        // minimum and maximum, which stay at 1 and 2.
        for (float v : {1.0f, inf, nan, -inf, 2.0f})
            f.graph.AddPoint(0, v);
        QCOMPARE(f.graph.Series1->dataCount(), 5);
        QCOMPARE(f.graph.LeftAxis().min, 1.0);
        QCOMPARE(f.graph.LeftAxis().max, 2.0);
        // The line still draws, with gaps where the values are not numbers.
        QSignalSpy replots(f.graph.Chart, &QCustomPlot::afterReplot);
        // The redraw is deferred (see redrawIsCoalesced), so the test waits for it instead of
        // checking immediately.
        QTRY_VERIFY(replots.count() > 0);
    }

    void lastWindow_data() {
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("points");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        // With keys 0..199 and a window of 50, the window is 199−50+1 = 150 to 199; with fewer
        // points than the window, it covers all of them, and with none it is 0..0.
        QTest::newRow("50 of 200") << 50 << 200 << 150.0 << 199.0;
        QTest::newRow("50 of 20") << 50 << 20 << 0.0 << 19.0;
        QTest::newRow("50 of none") << 50 << 0 << 0.0 << 0.0;
        QTest::newRow("4 of one") << 4 << 1 << 0.0 << 0.0;
    }
    void lastWindow() {
        QFETCH(int, last);
        QFETCH(int, points);
        QFETCH(double, min);
        QFETCH(double, max);
        Frame f;
        // The window is set before the points arrive, so each AddPoint applies it and the bottom
        // axis becomes manual.
        f.graph.EGLast->setValue(last);
        f.Fill(points);
        QCOMPARE(f.graph.BottomAxis().min, min);
        QCOMPARE(f.graph.BottomAxis().max, max);
        QVERIFY(!f.graph.BottomAxis().automatic);
        // The chart cannot show 0..0, but what it shows holds the window.
        const QCPRange shown = f.graph.Chart->xAxis->range();
        // A degenerate 0..0 window is widened on the chart itself, but the widened range must
        // still contain the stored one.
        QVERIFY(shown.size() > 0);
        QVERIFY(shown.lower <= min && shown.upper >= max);
    }

    void typedIntoLast_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("white");
        QTest::addColumn<bool>("automatic");
        // Typing 2 leaves the field at 0, on the button face, with the axis automatic, so 4 is the
        // smallest value accepted; an accepted value turns the field white and the axis manual.
        QTest::newRow("2 is refused") << "2"
                                      << "0" << false << true;
        QTest::newRow("4 is the smallest window") << "4"
                                                  << "4" << true << false;
        QTest::newRow("45") << "45"
                            << "45" << true << false;
    }
    void typedIntoLast() {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(bool, white);
        QFETCH(bool, automatic);
        Frame f;
        f.Fill(100);
        QSpinBox& field = *f.graph.EGLast;
        const QColor buttonFace = field.palette().color(QPalette::Button);
        // The field starts on the button-face colour of its own palette, taken before any typing.
        QCOMPARE(FieldColour(field), buttonFace);
        field.selectAll();
        QTest::keyClicks(&field, typed);
        QCOMPARE(field.text(), text);
        QCOMPARE(FieldColour(field), white ? QColor(Qt::white) : buttonFace);
        QCOMPARE(f.graph.BottomAxis().automatic, automatic);
        // An automatic axis shows all 100 points, keys 0..99.
        if (automatic) {
            QCOMPARE(f.graph.BottomAxis().min, 0.0);
            QCOMPARE(f.graph.BottomAxis().max, 99.0);
        }
    }

    // The operator empties the field and leaves it: 0, all points, the button-face background.
    void clearedLast_data() {
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("Enter") << true;
        QTest::newRow("focus leaves") << false;
    }
    void clearedLast() {
        QFETCH(bool, byEnter);
        Frame f;
        f.Fill(100);
        QSpinBox& field = *f.graph.EGLast;
        const QColor buttonFace = field.palette().color(QPalette::Button);
        // The window is made manual first, so the test shows that emptying the field returns the
        // axis to automatic.
        field.setValue(50);
        QVERIFY(!f.graph.BottomAxis().automatic);
        field.selectAll();
        QTest::keyClick(&field, Qt::Key_Backspace);
        QCOMPARE(field.text(), QString());
        if (byEnter) {
            QTest::keyClick(&field, Qt::Key_Return);
        } else {
            // The focus-out event is sent straight to the field, so no second widget is needed to
            // take the focus.
            QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(&field, &leave);
        }
        QCOMPARE(field.value(), 0);
        QCOMPARE(field.text(), QStringLiteral("0"));
        QCOMPARE(FieldColour(field), buttonFace);
        QVERIFY(f.graph.BottomAxis().automatic);
        QCOMPARE(f.graph.BottomAxis().min, 0.0);
        QCOMPARE(f.graph.BottomAxis().max, 99.0);
    }

    void steps_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QCPRange>("bottom");
        QTest::addColumn<QCPRange>("left");
        QTest::addColumn<bool>("bottomManual");
        QTest::addColumn<bool>("leftManual");
        const QCPRange all(0, 100);
        // Left and Right change only the bottom axis and make it manual; Up and Down change only
        // the left axis; the zoom buttons change both, to the ranges listed.
        QTest::newRow("Left") << "Left" << QCPRange(-10, 89) << all << true << false;
        QTest::newRow("Right") << "Right" << QCPRange(10, 109) << all << true << false;
        QTest::newRow("Up") << "Up" << all << QCPRange(10, 109) << false << true;
        QTest::newRow("Down") << "Down" << all << QCPRange(-10, 89) << false << true;
        QTest::newRow("ZoomIn") << "ZoomIn" << QCPRange(10, 91) << QCPRange(10, 91) << true << true;
        QTest::newRow("ZoomOut") << "ZoomOut" << QCPRange(-10, 111) << QCPRange(-10, 111) << true
                                 << true;
    }
    void steps() {
        QFETCH(QString, button);
        QFETCH(QCPRange, bottom);
        QFETCH(QCPRange, left);
        QFETCH(bool, bottomManual);
        QFETCH(bool, leftManual);
        Frame f;
        f.Fill(101); // both axes automatic on 0..100
        f.Button(button)->click();
        const auto& b = f.graph.BottomAxis();
        const auto& l = f.graph.LeftAxis();
        // qFuzzyCompare is relative and fails against 0, so lower bounds, which can be 0 or
        // negative, are shifted by 1000 first; the upper bounds are never near 0.
        QVERIFY2(qFuzzyCompare(b.min + 1000, bottom.lower + 1000) &&
                     qFuzzyCompare(b.max, bottom.upper),
                 qPrintable(QStringLiteral("bottom %1..%2").arg(b.min).arg(b.max)));
        QVERIFY2(qFuzzyCompare(l.min + 1000, left.lower + 1000) && qFuzzyCompare(l.max, left.upper),
                 qPrintable(QStringLiteral("left %1..%2").arg(l.min).arg(l.max)));
        QCOMPARE(b.automatic, !bottomManual);
        QCOMPARE(l.automatic, !leftManual);
        // The stored range must be the one the QCustomPlot axis actually shows.
        QCOMPARE(f.graph.Chart->xAxis->range().lower, b.min);
        QCOMPARE(f.graph.Chart->yAxis->range().upper, l.max);
        // A manual axis stays where it is when points arrive.
        f.graph.AddPoint(0, 500);
        QCOMPARE(f.graph.BottomAxis().max, bottomManual ? b.max : 101.0);
        QCOMPARE(f.graph.LeftAxis().max, leftManual ? l.max : 500.0);
    }

    void clickFromElsewhereDoesNothing() {
        Frame f;
        f.Fill(101);
        QToolButton stray;
        stray.setObjectName(QStringLiteral("Left"));
        // The frame acts only on its own buttons: a stray button with the same name, or a null
        // sender, must leave the bottom axis automatic at 0.
        f.graph.LeftClick(&stray);
        f.graph.LeftClick(nullptr);
        QVERIFY(f.graph.BottomAxis().automatic);
        QCOMPARE(f.graph.BottomAxis().min, 0.0);
    }

    void mouseTurnsAxisManual_data() {
        QTest::addColumn<bool>("wheel");
        QTest::newRow("drag") << false;
        QTest::newRow("wheel") << true;
    }
    void mouseTurnsAxisManual() {
        QFETCH(bool, wheel);
        Frame f;
        f.Fill(101);
        QCustomPlot& chart = *f.graph.Chart;
        // The axis rect only has geometry after a replot, and the centre below is computed from
        // it.
        chart.replot();
        const QPoint centre = chart.axisRect()->rect().center();
        if (wheel) {
            // An angle delta of 120 is one wheel notch.
            QWheelEvent event(centre, chart.mapToGlobal(centre), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&chart, &event);
        } else {
            QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, centre);
            // The move carries LeftButton among the held buttons, so the chart treats it as a
            // drag.
            QMouseEvent move(QEvent::MouseMove, centre + QPoint(40, 30),
                             chart.mapToGlobal(centre + QPoint(40, 30)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&chart, &move);
            QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, centre + QPoint(40, 30));
        }
        // Either gesture makes both axes manual, with the stored range taken from what the mouse
        // left on the chart.
        QVERIFY(!f.graph.BottomAxis().automatic);
        QVERIFY(!f.graph.LeftAxis().automatic);
        QCOMPARE(f.graph.BottomAxis().min, chart.xAxis->range().lower);
        QVERIFY(f.graph.BottomAxis().min != 0.0);
        // The toolbar steps go on from where the mouse left the axis.
        const auto before = f.graph.BottomAxis();
        f.Button(QStringLiteral("Left"))->click();
        // A Left step moves by a tenth of the current width: for example, 20..120 becomes 10..110.
        QVERIFY(
            qFuzzyCompare(f.graph.BottomAxis().min, before.min - 0.1 * (before.max - before.min)));
    }

    void noZoomShowsAllUntilNextPoint() {
        Frame f;
        f.graph.EGLast->setValue(50);
        f.Fill(200);
        f.Button(QStringLiteral("ZoomIn"))->click();
        // NoZoom makes both axes automatic and shows all points 0..199, even though a window of 50
        // is set.
        f.Button(QStringLiteral("NoZoom"))->click();
        QVERIFY(f.graph.BottomAxis().automatic);
        QVERIFY(f.graph.LeftAxis().automatic);
        QCOMPARE(f.graph.BottomAxis().min, 0.0);
        QCOMPARE(f.graph.BottomAxis().max, 199.0);
        QCOMPARE(f.graph.LeftAxis().max, 199.0);
        // The next point, key 200, applies the window again: 200−50+1 = 151 to 200.
        f.graph.AddPoint(0, 1);
        QVERIFY(!f.graph.BottomAxis().automatic);
        QCOMPARE(f.graph.BottomAxis().min, 151.0);
        QCOMPARE(f.graph.BottomAxis().max, 200.0);
    }

    void windowAfterPanningFarLeft_data() {
        QTest::addColumn<bool>("panWhileAll");
        QTest::newRow("panned in last-N, next point") << false;
        QTest::newRow("panned while all, then last-N set") << true;
    }
    void windowAfterPanningFarLeft() {
        QFETCH(bool, panWhileAll);
        Frame f;
        if (!panWhileAll)
            f.graph.EGLast->setValue(50);
        f.Fill(200);
        // Forty Left steps push the window far from the data, below key 100.
        for (int i = 0; i < 40; ++i)
            f.Button(QStringLiteral("Left"))->click();
        QVERIFY(f.graph.BottomAxis().max < 100);
        if (panWhileAll) {
            f.graph.EGLast->setValue(50);
        } else {
            f.graph.AddPoint(0, 7);
        }
        // The window returns to the last 50 keys: 151..200 after the extra point (201 points), or
        // 150..199 when it is set over 200 points.
        const double count = f.graph.Series1->dataCount();
        QCOMPARE(f.graph.BottomAxis().min, count - 50);
        QCOMPARE(f.graph.BottomAxis().max, count - 1);
        QCOMPARE(f.graph.Chart->xAxis->range().lower, count - 50);
        QCOMPARE(f.graph.Chart->xAxis->range().upper, count - 1);
    }

    void clearKeepsZoomedRanges() {
        Frame f;
        f.Fill(101);
        // ZoomIn on 0..100 makes both axes manual at 10..91, as in steps_data.
        f.Button(QStringLiteral("ZoomIn"))->click();
        // Clearing removes the points but keeps manual ranges; keys restart at 0 afterwards.
        f.graph.ClearGraph();
        QCOMPARE(f.graph.Series1->dataCount(), 0);
        f.graph.AddPoint(0, 42);
        QCOMPARE(f.graph.Series1->dataCount(), 1);
        QCOMPARE(f.graph.Series1->data()->constBegin()->key, 0.0);
        QVERIFY(!f.graph.BottomAxis().automatic && !f.graph.LeftAxis().automatic);
        QCOMPARE(f.graph.BottomAxis().min, 10.0);
        QCOMPARE(f.graph.BottomAxis().max, 91.0);
        QCOMPARE(f.graph.LeftAxis().min, 10.0);
        QCOMPARE(f.graph.LeftAxis().max, 91.0);
    }

    void clearThenAutomaticFollowsNewPoints() {
        Frame f;
        // After 300 points and a clear, the two new points must give keys 0..1 and values 5..6,
        // not the old extent of 0..299.
        f.Fill(300);
        f.graph.ClearGraph();
        f.graph.AddPoint(0, 5);
        f.graph.AddPoint(0, 6);
        // The old extent must not linger in the running minimum and maximum.
        QCOMPARE(f.graph.BottomAxis().max, 1.0);
        QCOMPARE(f.graph.LeftAxis().min, 5.0);
        QCOMPARE(f.graph.LeftAxis().max, 6.0);
    }

    void noSuchSeries_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("boxAlreadyOpen");
        QTest::newRow("one past the last") << 1 << false;
        QTest::newRow("negative") << -1 << false;
        QTest::newRow("far beyond") << 1000 << false;
        // The last row stands in an already open error box with a plain window carrying
        // FatalCaption as its title.
        QTest::newRow("box open as a window") << 1 << true;
    }
    void noSuchSeries() {
        QFETCH(int, index);
        QFETCH(bool, boxAlreadyOpen);
        Frame f;
        std::unique_ptr<QWidget> openBox;
        if (boxAlreadyOpen) {
            openBox = std::make_unique<QWidget>();
            openBox->setWindowTitle(TFrameGraph::FatalCaption);
            openBox->show();
        }
        Dialogs::Recorder recorder;
        // Replies keep arriving while the box is open.
        recorder.whileShown = [&](const Dialogs::Record&) {
            for (int i = 0; i < 3; ++i)
                f.graph.AddPoint(index, 1);
        };
        f.graph.AddPoint(index, 1);
        f.graph.AddPoint(index, 1);
        const int shown = boxAlreadyOpen ? 0 : 2; // once per call, never stacked
        QCOMPARE(recorder.records.size(), shown);
        for (const auto& record : recorder.records) {
            QCOMPARE(record.kind, Dialogs::Kind::Error);
            QCOMPARE(record.caption, QStringLiteral("Сбой программы при построении графика"));
            QCOMPARE(record.text, QStringLiteral("Нет линии на графике!"));
        }
        // The quit hook runs once per box shown, and not at all when a box was already open.
        QCOMPARE(quits_, shown);
        QCOMPARE(f.graph.Series1->dataCount(), 0);
    }

    void redrawIsCoalesced() {
        Frame f;
        // Lets the redraw queued when the frame was shown run before the spy starts counting.
        QTest::qWait(0);
        QSignalSpy replots(f.graph.Chart, &QCustomPlot::afterReplot);
        f.Fill(100);
        // A hundred AddPoint calls cause no synchronous redraw; they merge into exactly one queued
        // redraw, and no more follow.
        QCOMPARE(replots.count(), 0);
        QTRY_COMPARE(replots.count(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(replots.count(), 1);
    }

    void printLandscape_data() {
        QTest::addColumn<int>("orientationCode");
        QTest::newRow("portrait printer") << int(QPageLayout::Portrait);
        QTest::newRow("landscape printer") << int(QPageLayout::Landscape);
    }
    void printLandscape() {
        QFETCH(int, orientationCode);
        // The orientation travels through the data table as an int.
        const auto orientation = QPageLayout::Orientation(orientationCode);
        Frame f;
        f.Fill(50);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("chart.pdf"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageOrientation(orientation);
        QCOMPARE(PrintChart(*f.graph.Chart, printer), 0);
        // PrintChart leaves the printer with the orientation it was given, while the page written
        // is always landscape, as the MediaBox check below shows.
        QCOMPARE(printer.pageLayout().orientation(), orientation);
        QCOMPARE(printer.docName(), QStringLiteral("Chart"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        QVERIFY(pdf.startsWith("%PDF"));
        // Reads the page width and height from the PDF's MediaBox; landscape means the width is
        // the larger.
        const auto box =
            QRegularExpression(QStringLiteral(R"(/MediaBox \[0 0 ([\d.]+) ([\d.]+)\])"))
                .match(QString::fromLatin1(pdf));
        QVERIFY(box.hasMatch());
        QVERIFY(box.captured(1).toDouble() > box.captured(2).toDouble());
    }

    void printButtonWithoutPrinter() {
        // On a machine with a default printer, pressing the button would send a real print job.
        if (!QPrinterInfo::defaultPrinter().isNull())
            QSKIP("a default printer is installed here; the button would really print");
        Frame f;
        Dialogs::Recorder recorder;
        f.Button(QStringLiteral("Print"))->click();
        QCOMPARE(recorder.records.size(), 1);
        QCOMPARE(recorder.records[0].kind, Dialogs::Kind::Error);
        QCOMPARE(recorder.records[0].text, QStringLiteral("Принтер не установлен."));
    }

    void save_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("errors");
        QTest::newRow("chosen file") << "chart.bmp" << true << 0;
        QTest::newRow("cancelled") << "" << false << 0;
        QTest::newRow("folder missing") << "no/such/folder/chart.bmp" << false << 1;
    }
    void save() {
        QFETCH(QString, answer);
        QFETCH(bool, written);
        QFETCH(int, errors);
        Frame f;
        f.Fill(30);
        QTemporaryDir dir;
        Dialogs::Recorder recorder;
        // An empty answer stands for cancelling the dialog; a missing folder makes the write fail
        // and produces one default error box.
        recorder.saveFileAnswer = answer.isEmpty() ? QString() : dir.filePath(answer);
        f.Button(QStringLiteral("Save"))->click();
        QCOMPARE(recorder.count(Dialogs::Kind::SaveFile), 1);
        QCOMPARE(recorder.records[0].text, QStringLiteral("Bitmaps (*.bmp)"));
        QCOMPARE(recorder.count(Dialogs::Kind::DefaultError), errors);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), written ? 1 : 0);
        if (!written)
            return;
        QFile file(recorder.saveFileAnswer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("BM"));
        // In the BMP header, bytes 2..5 hold the file size and bytes 18 and 22 hold the width and
        // height, little-endian; the height is negative for top-down images, hence abs.
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 2), quint32(bytes.size()));
        const QSize size(qFromLittleEndian<qint32>(bytes.constData() + 18),
                         std::abs(qFromLittleEndian<qint32>(bytes.constData() + 22)));
        QCOMPARE(size, f.graph.Chart->size());
        QImage image(recorder.saveFileAnswer);
        QCOMPARE(image.size(), f.graph.Chart->size());
    }
};

// Creates the application that the shown frames need and runs every private slot as a test.
QTEST_MAIN(TestChart)
#include "tst_chart.moc"
