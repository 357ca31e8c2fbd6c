/*
 * Shows values against their point index in a QCustomPlot set in a sunken panel, with a toolbar
 * for panning, zooming, a last-N view, printing and saving. Every action edits the frame's own
 * AxisState pair, bottom_ and left_: adding points, toolbar steps, the spin box and reset all
 * change it. ShowRanges then copies that state to the chart's axes, and ScheduleRedraw merges the
 * replots into one per pass of the event loop. Range changes made on the chart itself come back
 * through the axes' rangeChanged signals and make that axis manual, except while ShowRanges is
 * setting the ranges. The toolbar and spin box are built on the first show, so code that reads
 * them must allow for null before then.
 */
#include "Frame_graph.h"

#include "ChartOutput.h"
#include "ChartStyle.h"
#include "DecimatedGraph.h"
#include "Dialogs.h"
#include "ToolBarIcons.h"

#include <QApplication>
#include <QPrinter>
#include <QPrinterInfo>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <exception>

const QString TFrameGraph::FatalCaption = QStringLiteral("Сбой программы при построении графика");
// The default asks QCoreApplication's event loop to quit, so the application ends once control
// returns to that loop.
std::function<void()> TFrameGraph::QuitHook = [] { QCoreApplication::quit(); };

namespace {

// The fraction of the current span that each toolbar pan or zoom step moves, the 10% of the button
// hints.
constexpr double kStep = 0.1;

// QCustomPlot refuses a range without width; such a range is shown around its centre.
QCPRange Shown(const TFrameGraph::AxisState& axis) {
    if (axis.max > axis.min && QCPRange::validRange(axis.min, axis.max))
        return QCPRange(axis.min, axis.max);
    // Example: min = max = 5 gives 4.5..5.5, while min = max = 1000 gives a half width of 10 and
    // so 990..1010. The 0.5 floor keeps a range at zero usable.
    const double centre = (axis.min + axis.max) / 2;
    const double half = std::max(std::abs(centre) * 0.01, 0.5);
    return QCPRange(centre - half, centre + half);
}

// Keys and values are reported separately, because each source answers them with its own flag; the
// return value is the key flag. A DecimatedGraph answers from the extents it keeps, and any other
// graph is scanned by QCustomPlot.
bool Extents(QCPGraph& graph, QCPRange& keys, QCPRange& values, bool& hasValues) {
    bool hasKeys = false;
    if (auto* decimated = dynamic_cast<DecimatedGraph*>(&graph)) {
        hasKeys = decimated->KeyExtent(keys);
        hasValues = decimated->ValueExtent(values);
    } else {
        keys = graph.getKeyRange(hasKeys);
        values = graph.getValueRange(hasValues);
    }
    return hasKeys;
}

} // namespace

// The chart sits inside a 2-pixel sunken bevel; the inner layout's margins equal the frame width,
// so the chart starts inside the border.
TFrameGraph::TFrameGraph(QWidget* parent) : QWidget(parent) {
    auto* bevel = new QFrame(this);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bevel->setLineWidth(2);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(bevel);
    auto* inner = new QVBoxLayout(bevel);
    inner->setContentsMargins(bevel->frameWidth(), bevel->frameWidth(), bevel->frameWidth(),
                              bevel->frameWidth());

    Chart = new QCustomPlot(bevel);
    Chart->setObjectName(QStringLiteral("Chart"));
    inner->addWidget(Chart);
    // The style hands back the title element and the margin object, which are kept for SetTitle
    // and for making room for the toolbar in showEvent.
    const ChartDecor decor = ApplyChartStyle(*Chart, QStringLiteral("График"));
    title_ = decor.title;
    margins_ = decor.margins;

    Series1 = AddPressureSeries(*Chart);

    // A zero-interval single-shot timer fires once the event loop has handled the events already
    // queued, so all the changes made in one handler end in a single replot.
    redraw_ = new QTimer(this);
    redraw_->setSingleShot(true);
    redraw_->setInterval(0);
    connect(redraw_, &QTimer::timeout, Chart, [this] { Chart->replot(); });

    // Each axis reports to its own AxisState; a change on one axis never touches the other.
    connect(Chart->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) { OnChartRangeChanged(bottom_, range); });
    connect(Chart->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) { OnChartRangeChanged(left_, range); });
    // Both states start at 0..0, which Shown widens to -0.5..0.5.
    ShowRanges();
}

TFrameGraph::~TFrameGraph() = default;

void TFrameGraph::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The toolbar pointer also serves as the flag that the toolbar is already built.
    if (ArchiveGraphToolBar)
        return;
    // Built when first shown: its pictures cost start-up time, and the main window's chart is
    // on a tab that is not the one shown at start.
    BuildToolBar();
    // The top margin gets a minimum of the toolbar's height plus 4 pixels, so the plot is drawn
    // below the toolbar.
    margins_->SetMinTop(ArchiveGraphToolBar->sizeHint().height() + 4);
    ArchiveGraphToolBar->show();
    // Runs the chart widget's own layout now, so the toolbar gets its place and size at once
    // rather than on a later layout pass.
    Chart->layout()->activate();
}

void TFrameGraph::BuildToolBar() {
    // The toolbar lies over the top edge of the chart, in the room its top margin leaves.
    ArchiveGraphToolBar = new QToolBar(Chart);
    ArchiveGraphToolBar->setObjectName(QStringLiteral("ArchiveGraphToolBar"));
    ArchiveGraphToolBar->setMovable(false);
    ArchiveGraphToolBar->setFloatable(false);
    ArchiveGraphToolBar->setIconSize(QSize(16, 16));
    ArchiveGraphToolBar->setStyleSheet(
        QStringLiteral("QToolBar#ArchiveGraphToolBar { border: none;"
                       " border-bottom: 1px solid palette(dark); spacing: 0px; }"));
    // A layout on the chart widget itself holds the toolbar at the top; the stretch below takes
    // the rest of the height, so the toolbar keeps its own height.
    auto* chartLayout = new QVBoxLayout(Chart);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(ArchiveGraphToolBar);
    chartLayout->addStretch();

    // Each button's object name also picks its icon in ToolBarIcon and its action in LeftClick, so
    // all three must use the same names.
    Left = AddButton(QStringLiteral("Left"), QStringLiteral("Сдвиг влево на 10%"));
    Right = AddButton(QStringLiteral("Right"), QStringLiteral("Сдвиг вправо на 10%"));
    Up = AddButton(QStringLiteral("Up"), QStringLiteral("Сдвиг вверх на 10%"));
    Down = AddButton(QStringLiteral("Down"), QStringLiteral("Сдвиг вниз на 10%"));
    AddSeparator(8);
    ZoomIn = AddButton(QStringLiteral("ZoomIn"), QStringLiteral("Увеличить масштаб на 10%"));
    ZoomOut = AddButton(QStringLiteral("ZoomOut"), QStringLiteral("Уменьшить масштаб на 10%"));
    NoZoom = AddButton(QStringLiteral("NoZoom"), QStringLiteral("Масштаб по умолчанию (100%)"));
    AddSeparator(8);
    Print = AddButton(QStringLiteral("Print"), QStringLiteral("Распечатать график"));
    AddSeparator(17);
    Save = AddButton(QStringLiteral("Save"), QStringLiteral("Сохранить график в файл"));
    AddSeparator(16);

    EGLast = new QSpinBox(ArchiveGraphToolBar);
    EGLast->setObjectName(QStringLiteral("EGLast"));
    // 0 means every point is shown; each arrow click moves the count by 10 points.
    EGLast->setRange(0, 99999);
    EGLast->setSingleStep(10);
    EGLast->setValue(0);
    EGLast->setFixedWidth(65);
    EGLast->setToolTip(QStringLiteral("Отображать только последние значения"));
    // A cleared field reads as the minimum, 0, once the operator leaves it; Qt's default puts the
    // old value back.
    EGLast->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    // The field starts in the button colour, the look EGLastChange gives it whenever the value is
    // 0.
    QPalette palette = EGLast->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    EGLast->setPalette(palette);
    ArchiveGraphToolBar->addWidget(EGLast);
    // Every change of the text, typed or by the arrows; setting 0 from inside raises it again.
    connect(EGLast, &QSpinBox::textChanged, this, [this] { EGLastChange(); });
}

// Every button reports to LeftClick with itself as the sender, and LeftClick picks the action by
// the button's object name.
QToolButton* TFrameGraph::AddButton(const QString& name, const QString& hint) {
    auto* button = new QToolButton(ArchiveGraphToolBar);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setIcon(ToolBarIcon(name));
    button->setAutoRaise(true);
    button->setFixedWidth(32);
    ArchiveGraphToolBar->addWidget(button);
    connect(button, &QToolButton::clicked, this, [this, button] { LeftClick(button); });
    return button;
}

void TFrameGraph::AddSeparator(int width) {
    auto* separator = new QFrame(ArchiveGraphToolBar);
    separator->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    separator->setFixedWidth(width);
    ArchiveGraphToolBar->addWidget(separator);
}

void TFrameGraph::AddPoint(int seriesIndex, float value) {
    // An index outside 0..graphCount() - 1 goes to NoLineOnChart, and the value is dropped.
    if (seriesIndex < 0 || seriesIndex > Chart->graphCount() - 1) {
        NoLineOnChart();
        return;
    }
    QCPGraph* graph = Chart->graph(seriesIndex);
    // The key is the graph's current count, so each series' keys run 0, 1, 2, ... with one key per
    // point.
    const int n = graph->dataCount();
    if (auto* decimated = dynamic_cast<DecimatedGraph*>(graph))
        decimated->Append(n, double(value));
    else
        graph->addData(n, double(value));
    // FollowData runs first, so an automatic value axis spans all points, even those outside a
    // last-N window. A set count then moves the bottom axis to the newest N points; without one, a
    // bottom axis the operator panned stays where it was.
    FollowData();
    if (LastCount() != 0)
        ApplyLastWindow();
    ShowRanges();
    ScheduleRedraw();
}

void TFrameGraph::NoLineOnChart() {
    // The box is found by its title; the flag covers the time it is open without a window
    // of its own (as under a test's recorder).
    static bool open = false;
    if (open)
        return;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == FatalCaption)
            return;
    }
    open = true;
    // The flag is cleared on both the normal path and the exception path, so a later failure can
    // show the box again; the exception still propagates.
    try {
        Dialogs::ErrorBox(QStringLiteral("Нет линии на графике!"), FatalCaption);
    } catch (...) {
        open = false;
        throw;
    }
    open = false;
    // QuitHook may be empty, and then the frame just carries on.
    if (QuitHook)
        QuitHook();
}

void TFrameGraph::ClearGraph() {
    // Empties every graph but leaves both AxisStates as they were, so the axes keep showing the
    // old extent until a point is added or the zoom is reset.
    for (int i = Chart->graphCount() - 1; i >= 0; --i) {
        QCPGraph* graph = Chart->graph(i);
        if (auto* decimated = dynamic_cast<DecimatedGraph*>(graph))
            decimated->Clear();
        else
            graph->data()->clear();
    }
    ScheduleRedraw();
}

void TFrameGraph::ApplyLastWindow() {
    const int last = LastCount();
    // With no count the bottom axis goes back to automatic and follows the data. Example with 100
    // points: N = 10 gives 90..99, N = 500 gives 0..99, and with no points both ends are 0.
    if (last == 0) {
        bottom_.automatic = true;
        FollowData();
    } else {
        bottom_.automatic = false;
        const int count = PointCount(*Chart);
        // Both ends at once: wherever the operator had panned to, the window is what remains.
        bottom_.min = double(std::max(count - last, 0));
        bottom_.max = double(std::max(count - 1, 0));
    }
    ShowRanges();
    ScheduleRedraw();
}

void TFrameGraph::LeftClick(QObject* sender) {
    auto* button = qobject_cast<QToolButton*>(sender);
    // Anything but a button on a toolbar is ignored; the name comparisons then pick the action.
    if (!button || !qobject_cast<QToolBar*>(button->parentWidget()))
        return;
    const QString name = button->objectName();
    // Pan steps pass equal factors, so both ends move the same way: Left subtracts from the key
    // axis and Up adds to the value axis.
    if (name == QLatin1String("Left"))
        StepAxis(bottom_, -kStep, -kStep);
    if (name == QLatin1String("Right"))
        StepAxis(bottom_, kStep, kStep);
    if (name == QLatin1String("Up"))
        StepAxis(left_, kStep, kStep);
    if (name == QLatin1String("Down"))
        StepAxis(left_, -kStep, -kStep);
    if (name == QLatin1String("NoZoom"))
        ResetZoom();
    if (name == QLatin1String("Print"))
        PrintGraph();
    if (name == QLatin1String("Save"))
        SaveGraph();
    // Zooming always acts on both axes together.
    if (name == QLatin1String("ZoomIn")) {
        ZoomXIn();
        ZoomYIn();
    }
    if (name == QLatin1String("ZoomOut")) {
        ZoomXOut();
        ZoomYOut();
    }
}

int TFrameGraph::LastCount() const {
    // Before the first show there is no spin box, so the count is 0 and every point is shown.
    return EGLast ? EGLast->value() : 0;
}

void TFrameGraph::EGLastChange() {
    QPalette palette = EGLast->palette();
    // White marks an active window, and the button colour marks that every point is shown.
    palette.setColor(QPalette::Base,
                     EGLast->value() != 0 ? QColor(Qt::white) : palette.color(QPalette::Button));
    EGLast->setPalette(palette);
    // Counts from 1 to 3 become 0, so a window that short is never shown. The nested change from
    // setValue runs this method again with 0 before this call goes on to apply the window.
    if (EGLast->value() <= 3)
        EGLast->setValue(0); // raises the change once more, which repaints the field
    ApplyLastWindow();
}

void TFrameGraph::StepAxis(AxisState& axis, double minFactor, double maxFactor) {
    // Any step makes the axis manual, so it stops following new data until NoZoom. Worked on
    // 0..100: zoom in (0.1, -0.1) gives min 10, then max 100 - 0.1 * 90 = 91; zoom out (-0.1, 0.1)
    // gives min -10, then max 100 + 0.1 * 110 = 111.
    axis.automatic = false;
    const double range = axis.max - axis.min;
    axis.min += minFactor * range;
    axis.max += maxFactor * (axis.max - axis.min);
    ShowRanges();
    ScheduleRedraw();
}

void TFrameGraph::ZoomXIn() {
    StepAxis(bottom_, kStep, -kStep);
}
void TFrameGraph::ZoomYIn() {
    StepAxis(left_, kStep, -kStep);
}
void TFrameGraph::ZoomXOut() {
    StepAxis(bottom_, -kStep, kStep);
}
void TFrameGraph::ZoomYOut() {
    StepAxis(left_, -kStep, kStep);
}

void TFrameGraph::ResetZoom() {
    // Both axes follow the data again; if no graph has points they keep their current values.
    bottom_.automatic = true;
    left_.automatic = true;
    FollowData();
    ShowRanges();
    ScheduleRedraw();
}

void TFrameGraph::PrintGraph() {
    // Prints on the system default printer without a dialog, and a nonzero result from PrintChart
    // is reported with the printer's name. A std::exception from any step is shown as an error,
    // decoded with the local 8-bit codec, instead of leaving the slot.
    try {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) {
            Dialogs::ErrorBox(QStringLiteral("Принтер не установлен."));
            return;
        }
        QPrinter printer(info, QPrinter::HighResolution);
        if (PrintChart(*Chart, printer) != 0)
            Dialogs::ShowError(QStringLiteral("Не удалось распечатать график на принтере \"%1\".")
                                   .arg(info.printerName()));
    } catch (const std::exception& error) {
        Dialogs::ShowError(QString::fromLocal8Bit(error.what()));
    }
}

void TFrameGraph::SaveGraph() {
    try {
        const QString path =
            Dialogs::SaveFile(this, QStringLiteral("bmp"), QStringLiteral("Bitmaps (*.bmp)"));
        // An empty path ends the save without writing anything.
        if (path.isEmpty())
            return;
        if (!SaveChartBitmap(*Chart, path))
            Dialogs::ShowError(QStringLiteral("Не удалось записать файл \"%1\".").arg(path));
    } catch (const std::exception& error) {
        Dialogs::ShowError(QString::fromLocal8Bit(error.what()));
    }
}

void TFrameGraph::FollowData() {
    // Takes the union of the extents of all graphs, with keys and values counted separately, and
    // skips graphs that report nothing. Example: keys 0..49 and 0..99 give 0..99, and values 2..5
    // and -1..3 give -1..5. A manual axis, or one with no extent found, keeps its values.
    bool anyKeys = false;
    bool anyValues = false;
    QCPRange keys, values;
    for (int i = 0; i < Chart->graphCount(); ++i) {
        QCPRange k, v;
        bool hasValues = false;
        if (Extents(*Chart->graph(i), k, v, hasValues)) {
            keys = anyKeys ? QCPRange(std::min(keys.lower, k.lower), std::max(keys.upper, k.upper))
                           : k;
            anyKeys = true;
        }
        if (hasValues) {
            values = anyValues ? QCPRange(std::min(values.lower, v.lower),
                                          std::max(values.upper, v.upper))
                               : v;
            anyValues = true;
        }
    }
    if (bottom_.automatic && anyKeys) {
        bottom_.min = keys.lower;
        bottom_.max = keys.upper;
    }
    if (left_.automatic && anyValues) {
        left_.min = values.lower;
        left_.max = values.upper;
    }
}

void TFrameGraph::ShowRanges() {
    // The flag is set around the two setRange calls, so the rangeChanged signals they raise are
    // not taken as the operator's change and do not make automatic axes manual.
    showingRanges_ = true;
    Chart->xAxis->setRange(Shown(bottom_));
    Chart->yAxis->setRange(Shown(left_));
    showingRanges_ = false;
}

void TFrameGraph::ScheduleRedraw() {
    // At most one redraw per pass of the event loop, and never while a reply is handled.
    if (!redraw_->isActive())
        redraw_->start();
}

void TFrameGraph::OnChartRangeChanged(AxisState& axis, const QCPRange& range) {
    if (showingRanges_)
        return;
    // The mouse dragged or zoomed: the axis goes manual, as with the toolbar steps.
    axis.automatic = false;
    axis.min = range.lower;
    axis.max = range.upper;
}

void TFrameGraph::SetTitle(const QString& title) {
    // Titles and axis labels appear only on the next replot, so a redraw is scheduled after each
    // change.
    title_->setText(title);
    ScheduleRedraw();
}

void TFrameGraph::SetBottomAxisTitle(const QString& title) {
    Chart->xAxis->setLabel(title);
    ScheduleRedraw();
}

void TFrameGraph::SetLeftAxisTitle(const QString& title) {
    Chart->yAxis->setLabel(title);
    ScheduleRedraw();
}

QString TFrameGraph::LeftAxisTitle() const {
    return Chart->yAxis->label();
}
