// The body flows over the pages as QTextDocument paginates it (a line or a table row is never cut
// in two); every page then gets the footer drawn below the body's area.
#include "PrintedProtocol.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextDocument>

namespace {

// Both come with the package's dependencies; the sans carries Cyrillic.
QFont BodyFont() {
    QFont font(QStringLiteral("DejaVu Sans"), 9);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont FooterFont() {
    QFont font(QStringLiteral("DejaVu Sans"), 7);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// File names and hashes are copied from the page: one glyph per character, no ligature ("ff"
// would otherwise become one glyph and the copied hash would not match).
QFont CopiedFont() {
    QFont font(QStringLiteral("DejaVu Sans Mono"), 7);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

class Pages {
public:
    Pages(const PrintedProtocol& protocol, QPagedPaintDevice& device) : protocol_(protocol) {
        const QFontMetricsF metrics(FooterFont(), &device);
        line_ = metrics.lineSpacing();
        width_ = device.width();
        bodyHeight_ = device.height() - 3 * line_;
        document_.documentLayout()->setPaintDevice(&device);
        document_.setDefaultFont(BodyFont());
        document_.setDocumentMargin(0);
        document_.setPageSize(QSizeF(width_, bodyHeight_));
        document_.setHtml(protocol.html);
    }

    bool Fits() const { return width_ > 0 && bodyHeight_ > 10 * line_; }
    int Count() const { return document_.pageCount(); }

    void Paint(QPainter& painter, int page) {
        const QRectF area(0, page * bodyHeight_, width_, bodyHeight_);
        painter.save();
        painter.translate(0, -area.top());
        painter.setClipRect(area);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = area;
        document_.documentLayout()->draw(&painter, context);
        painter.restore();
        PaintFooter(painter, page);
    }

private:
    void PaintFooter(QPainter& painter, int page) {
        painter.save();
        painter.setFont(FooterFont());
        const double top = bodyHeight_ + line_ * 0.8;
        painter.setPen(QPen(Qt::darkGray, 0));
        painter.drawLine(QPointF(0, top), QPointF(width_, top));
        painter.setPen(Qt::black);
        const QRectF first(0, top + line_ * 0.2, width_, line_);
        const QRectF second = first.translated(0, line_);
        PaintLabelled(painter, first, protocol_.title + QStringLiteral(", файл: "),
                      protocol_.sourceName);
        painter.drawText(first, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("стр. %1 из %2").arg(page + 1).arg(Count()));
        PaintLabelled(painter, second, QStringLiteral("SHA-256: "), protocol_.sourceSha256);
        painter.restore();
    }

    // label in the footer's font, then value in the font a copy can be taken from.
    static void PaintLabelled(QPainter& painter, const QRectF& line, const QString& label,
                              const QString& value) {
        painter.setFont(FooterFont());
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, label);
        const double indent =
            QFontMetricsF(painter.font(), painter.device()).horizontalAdvance(label);
        painter.setFont(CopiedFont());
        painter.drawText(line.adjusted(indent, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, value);
        painter.setFont(FooterFont());
    }

    const PrintedProtocol& protocol_;
    QTextDocument document_;
    double line_ = 0;
    double width_ = 0;
    double bodyHeight_ = 0;
};

} // namespace

bool PaintProtocol(const PrintedProtocol& protocol, QPagedPaintDevice& device,
                   ProtocolError* error) {
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageOrientation(QPageLayout::Portrait);
    device.setPageMargins(QMarginsF(20, 15, 15, 12), QPageLayout::Millimeter);
    Pages pages(protocol, device);
    if (!pages.Fits()) {
        *error = {ProtocolError::Kind::PageTooSmall, QString(), QString()};
        return false;
    }
    QPainter painter;
    if (!painter.begin(&device)) {
        *error = {ProtocolError::Kind::CannotWrite, QString(), QString()};
        return false;
    }
    for (int page = 0; page < pages.Count(); ++page) {
        if (page > 0)
            device.newPage();
        pages.Paint(painter, page);
    }
    if (!painter.end()) {
        *error = {ProtocolError::Kind::CannotWrite, QString(),
                  QStringLiteral("the pages could not be finished")};
        return false;
    }
    return true;
}
