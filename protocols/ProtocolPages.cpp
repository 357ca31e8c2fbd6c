// The body flows over the pages as QTextDocument paginates it (a line or a table row is never cut
// in two), each further part from the top of a new page; every page then gets the footer drawn
// below the body's area.
#include "PrintedProtocol.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>

#include <memory>
#include <vector>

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

// Copied text in the body is set glyph for glyph too.
void UnshapeCopies(QTextDocument& document) {
    const QString family = CopiedFont().family();
    QList<QPair<int, int>> spans;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().fontFamilies().toStringList().contains(family))
                spans.append({fragment.position(), fragment.length()});
        }
    QTextCharFormat unshaped;
    unshaped.setFontStyleStrategy(CopiedFont().styleStrategy());
    unshaped.setFontFixedPitch(true);
    QTextCursor cursor(&document);
    for (const auto& [position, length] : spans) {
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(unshaped);
    }
}

// The body goes into a frame of its own. Qt looks up where a page's painting starts by the
// root frame's layout checkpoints, which a page break puts out of step: the blocks after one
// went unpainted. A child frame is painted block by block, each against the page's clip.
void SetBody(QTextDocument& document, const QString& html) {
    QTextFrameFormat plain;
    plain.setMargin(0);
    plain.setPadding(0);
    plain.setBorder(0);
    QTextDocument parsed;
    parsed.setDefaultFont(document.defaultFont());
    parsed.setHtml(html);
    QTextCursor cursor(&document);
    QTextFrame* frame = cursor.insertFrame(plain);
    QTextCursor body = frame->firstCursorPosition();
    body.insertFragment(QTextDocumentFragment(&parsed));
    // The first block took the frame's empty one's format; it gets its own back.
    frame->firstCursorPosition().setBlockFormat(parsed.firstBlock().blockFormat());
    // The root frame keeps an empty block before and after the body; they take no room.
    QTextBlockFormat none;
    none.setLineHeight(0, QTextBlockFormat::FixedHeight);
    for (const QTextBlock& block : {document.firstBlock(), document.lastBlock()})
        if (document.frameAt(block.position()) == document.rootFrame())
            QTextCursor(block).mergeBlockFormat(none);
}

// A heading never stays at the foot of a page while what it heads starts on the next: it starts
// that page instead.
void KeepHeadingsWithText(QTextDocument& document) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    const double page = document.pageSize().height();
    const auto pageOf = [&](const QTextBlock& block) {
        return int(layout->blockBoundingRect(block).top() / page);
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0)
            continue;
        QTextBlock text = block.next();
        while (text.isValid() && text.blockFormat().headingLevel() > 0)
            text = text.next();
        if (!text.isValid() || pageOf(text) == pageOf(block))
            continue;
        QTextBlockFormat format = block.blockFormat();
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        QTextCursor(block).setBlockFormat(format);
    }
}

class Pages {
public:
    Pages(const PrintedProtocol& protocol, QPagedPaintDevice& device) : protocol_(protocol) {
        const QFontMetricsF metrics(FooterFont(), &device);
        line_ = metrics.lineSpacing();
        width_ = device.width();
        bodyHeight_ = device.height() - 3 * line_;
        for (const QString& html : QStringList{protocol.html} + protocol.parts) {
            auto& document = *bodies_.emplace_back(std::make_unique<QTextDocument>());
            document.documentLayout()->setPaintDevice(&device);
            document.setDefaultFont(BodyFont());
            document.setDocumentMargin(0);
            document.setPageSize(QSizeF(width_, bodyHeight_));
            SetBody(document, html);
            UnshapeCopies(document);
            KeepHeadingsWithText(document);
        }
    }

    bool Fits() const { return width_ > 0 && bodyHeight_ > 10 * line_; }
    int Count() const {
        int count = 0;
        for (const auto& body : bodies_)
            count += body->pageCount();
        return count;
    }

    void Paint(QPainter& painter, int page) {
        int local = page;
        auto body = bodies_.begin();
        while (local >= (*body)->pageCount())
            local -= (*body++)->pageCount();
        const QRectF area(0, local * bodyHeight_, width_, bodyHeight_);
        painter.save();
        painter.translate(0, -area.top());
        painter.setClipRect(area);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = area;
        (*body)->documentLayout()->draw(&painter, context);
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
    // Each body starts on a page of its own.
    std::vector<std::unique_ptr<QTextDocument>> bodies_;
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
