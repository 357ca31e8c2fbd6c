#include "Frame_graph.h"

TFrameGraph::TFrameGraph(QWidget* parent) : QWidget(parent) {}
TFrameGraph::~TFrameGraph() = default;
void TFrameGraph::AddPoint(int, float) {}
void TFrameGraph::ClearGraph() {}
void TFrameGraph::ApplyLastWindow() {}
void TFrameGraph::LeftClick(QObject*) {}
void TFrameGraph::EGLastChange() {}
void TFrameGraph::SetTitle(const QString&) {}
void TFrameGraph::SetBottomAxisTitle(const QString&) {}
void TFrameGraph::SetLeftAxisTitle(const QString&) {}
QString TFrameGraph::LeftAxisTitle() const { return QString(); }
