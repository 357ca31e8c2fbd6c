// The chart frame: values against elapsed time, with pan, zoom, last-N view, print and save.
#pragma once

#include <QWidget>

class QCustomPlot;
class QCPGraph;
class QSpinBox;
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

    QCustomPlot* Chart = nullptr;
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
};
