/*
 * Builds the chart toolbar's icons in code. DrawingFor maps a button's object name to a function
 * that paints on a 16 x 16 grid, Render scales that grid onto a transparent square pixmap, and
 * ToolBarIcon puts the 16, 24 and 32 pixel versions into one QIcon. A name without a drawing gives
 * a null icon.
 */
#include "ToolBarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace {

// Every picture is drawn on a 16 x 16 grid and scaled to the pixmap size.
using Drawing = std::function<void(QPainter&)>;

const QColor kArrow(0, 110, 60);
const QColor kOutline(40, 40, 40);

// At angle 0 the arrow points left, with its tip at (-6, 0) from the centre. The painter moves to
// the grid centre (8, 8) first, so the rotation turns the arrow in place. Qt's y axis points down,
// so 90 degrees turns it up and -90 turns it down, as DrawingFor uses.
void Arrow(QPainter& p, qreal angle) {
    p.translate(8, 8);
    p.rotate(angle);
    QPainterPath path;
    path.moveTo(-6, 0);
    path.lineTo(0, -6);
    path.lineTo(0, -2.5);
    path.lineTo(6, -2.5);
    path.lineTo(6, 2.5);
    path.lineTo(0, 2.5);
    path.lineTo(0, 6);
    path.closeSubpath();
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(kArrow);
    p.drawPath(path);
}

// The handle is drawn first, then the lens over its end; the pen is set last, so the callback's
// plus or minus is drawn in blue around the lens centre (6.5, 6.5).
void Magnifier(QPainter& p, const Drawing& inside) {
    p.setPen(QPen(kOutline, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
    p.setPen(QPen(kOutline, 1.2));
    p.setBrush(QColor(225, 240, 255));
    p.drawEllipse(QPointF(6.5, 6.5), 5, 5);
    p.setPen(QPen(QColor(0, 70, 160), 1.6));
    inside(p);
}

void Printer(QPainter& p) {
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 1.5, 8, 6));
    p.setBrush(QColor(150, 150, 150));
    p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.2, 1.2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 10.5, 8, 4));
    p.setPen(QPen(QColor(0, 160, 60), 1));
    p.drawPoint(QPointF(12.5, 8.5));
}

void Disk(QPainter& p) {
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(40, 80, 160));
    QPainterPath body;
    body.moveTo(1.5, 1.5);
    body.lineTo(12.5, 1.5);
    body.lineTo(14.5, 3.5);
    body.lineTo(14.5, 14.5);
    body.lineTo(1.5, 14.5);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 1.5, 8, 5));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(3.5, 9, 9, 5.5));
}

Drawing DrawingFor(const QString& name) {
    if (name == QLatin1String("Left"))
        return [](QPainter& p) { Arrow(p, 0); };
    if (name == QLatin1String("Right"))
        return [](QPainter& p) { Arrow(p, 180); };
    if (name == QLatin1String("Up"))
        return [](QPainter& p) { Arrow(p, 90); };
    if (name == QLatin1String("Down"))
        return [](QPainter& p) { Arrow(p, -90); };
    if (name == QLatin1String("ZoomIn"))
        return [](QPainter& p) {
            Magnifier(p, [](QPainter& q) {
                q.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
                q.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
            });
        };
    if (name == QLatin1String("ZoomOut"))
        return [](QPainter& p) {
            Magnifier(p, [](QPainter& q) { q.drawLine(QPointF(4, 6.5), QPointF(9, 6.5)); });
        };
    if (name == QLatin1String("NoZoom"))
        return [](QPainter& p) {
            // Four corners: the whole picture.
            p.setPen(QPen(kOutline, 1.4));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({{1.5, 5.5}, {1.5, 1.5}, {5.5, 1.5}}));
            p.drawPolyline(QPolygonF({{10.5, 1.5}, {14.5, 1.5}, {14.5, 5.5}}));
            p.drawPolyline(QPolygonF({{14.5, 10.5}, {14.5, 14.5}, {10.5, 14.5}}));
            p.drawPolyline(QPolygonF({{5.5, 14.5}, {1.5, 14.5}, {1.5, 10.5}}));
            p.setPen(QPen(kArrow, 1.6));
            p.drawRect(QRectF(5, 5, 6, 6));
        };
    if (name == QLatin1String("Print"))
        return Printer;
    if (name == QLatin1String("Save"))
        return Disk;
    // An empty function, which ToolBarIcon tests before returning a null icon.
    return {};
}

QPixmap Render(const Drawing& drawing, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Example: at 24 pixels the scale is 1.5, so grid point (16, 16) maps to the pixmap corner
    // (24, 24).
    painter.scale(size / 16.0, size / 16.0);
    drawing(painter);
    return pixmap;
}

} // namespace

QIcon ToolBarIcon(const QString& name) {
    const Drawing drawing = DrawingFor(name);
    if (!drawing)
        return QIcon();
    QIcon icon;
    for (int size : {16, 24, 32})
        icon.addPixmap(Render(drawing, size));
    return icon;
}
