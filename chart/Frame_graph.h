// The chart frame: values against elapsed time, with pan, zoom, last-N view, print and save.
#pragma once

#include <QWidget>

#include <functional>

class PercentMargins;
class QCPGraph;
class QCPRange;
class QCPTextElement;
class QCustomPlot;
class QShowEvent;
class QSpinBox;
class QTimer;
class QToolBar;
class QToolButton;

class TFrameGraph : public QWidget {
    Q_OBJECT
public:
    explicit TFrameGraph(QWidget* parent = nullptr);
    ~TFrameGraph() override;

    void AddPoint(int seriesIndex, float value);
    void ClearGraph();
    void ApplyLastWindow();
    void LeftClick(QObject* sender);
    void EGLastChange();

    // What the main window's instance overrides.
    void SetTitle(const QString& title);
    void SetBottomAxisTitle(const QString& title);
    void SetLeftAxisTitle(const QString& title);
    QString LeftAxisTitle() const;

    // An axis as the frame keeps it. What the chart shows derives from this: the chart cannot
    // show an empty range, while a last-N window of one point or none is 0..0.
    struct AxisState {
        double min = 0;
        double max = 0;
        bool automatic = true;
    };
    const AxisState& BottomAxis() const { return bottom_; }
    const AxisState& LeftAxis() const { return left_; }

    // Caption of the box shown when a value is added to a series that does not exist.
    static const QString FatalCaption;
    // Asks the application to end after that box; tests put something harmless here.
    static std::function<void()> QuitHook;

    QCustomPlot* Chart = nullptr;
    // The toolbar and its controls exist from the frame's first show on.
    QToolBar* ArchiveGraphToolBar = nullptr;
    QToolButton* Left = nullptr;
    QToolButton* Right = nullptr;
    QToolButton* Up = nullptr;
    QToolButton* Down = nullptr;
    QToolButton* ZoomIn = nullptr;
    QToolButton* ZoomOut = nullptr;
    QToolButton* NoZoom = nullptr;
    QToolButton* Print = nullptr;
    QToolButton* Save = nullptr;
    QSpinBox* EGLast = nullptr;
    QCPGraph* Series1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildToolBar();
    // The last-N view's N; 0 shows every point.
    int LastCount() const;
    QToolButton* AddButton(const QString& name, const QString& hint);
    void AddSeparator(int width);

    void NoLineOnChart();
    // One pan or zoom step: the new minimum first, then the maximum from the new minimum.
    void StepAxis(AxisState& axis, double minFactor, double maxFactor);
    void ZoomXIn();
    void ZoomYIn();
    void ZoomXOut();
    void ZoomYOut();
    void ResetZoom();
    void PrintGraph();
    void SaveGraph();

    // Automatic axes take the extent of all points.
    void FollowData();
    void ShowRanges();
    void ScheduleRedraw();
    void OnChartRangeChanged(AxisState& axis, const QCPRange& range);

    AxisState bottom_;
    AxisState left_;
    bool showingRanges_ = false;
    QCPTextElement* title_ = nullptr;
    PercentMargins* margins_ = nullptr;
    QTimer* redraw_ = nullptr;
};
