/*
 * Small builders that turn plain text into the HTML fragments a protocol body is made of:
 * headings, paragraphs, warning banners, label–value lists, bordered tables and coefficient
 * tables. Every builder escapes its text, so callers pass plain text and never markup. Table cells
 * carry a kind that decides alignment and the monospace copied font, and a row marked failed is
 * shaded. Number formats values, printing a dash for non-finite ones.
 */
#include "ProtocolHtml.h"

#include "NumberText.h"

#include <cmath>
#include <cstring>
#include <numeric>

namespace ProtocolHtml {

namespace {

QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

QString CellHtml(const Cell& cell, const char* tag, const QString& attributes) {
    // An empty cell gets a non-breaking space so it keeps its borders.
    QString text = cell.text.isEmpty() ? QStringLiteral("&nbsp;") : Escaped(cell.text);
    // Copied escapes the text itself, so the raw text is passed in to avoid escaping it twice.
    if (cell.kind == Cell::Kind::Copied && !cell.text.isEmpty())
        text = Copied(cell.text);
    return QStringLiteral("<%1%2>%3</%1>")
        .arg(QLatin1String(tag), attributes,
             cell.bold ? QStringLiteral("<b>%1</b>").arg(text) : text);
}

// A row of one line each is never cut in two at the foot of a page: numbers never wrap. Text
// wraps rather than run past the page's edge.
QString Alignment(const Cell& cell) {
    return cell.kind == Cell::Kind::Number
               ? QStringLiteral(" align=\"right\" style=\"white-space: nowrap\"")
               : QStringLiteral(" align=\"left\"");
}

bool SameBits(float a, float b) {
    // Compares bit patterns, so a NaN equals itself, while 0 and -0 count as a change.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

QString Heading(const QString& text) {
    return QStringLiteral("<h1 align=\"center\">%1</h1>").arg(Escaped(text));
}

QString Subheading(const QString& text) {
    return QStringLiteral("<h3>%1</h3>").arg(Escaped(text));
}

QString Banner(const QString& text) {
    return QStringLiteral("<table border=\"2\" cellpadding=\"6\" cellspacing=\"0\" width=\"100%\" "
                          "style=\"border-color:#b00000\"><tr><td><span style=\"color:#b00000; "
                          "font-weight:bold\">%1</span></td></tr></table>")
        .arg(Escaped(text));
}

QString Paragraph(const QString& text, bool bold) {
    return bold ? QStringLiteral("<p><b>%1</b></p>").arg(Escaped(text))
                : QStringLiteral("<p>%1</p>").arg(Escaped(text));
}

QString FieldList(const Fields& fields) {
    QString html = QStringLiteral("<table cellpadding=\"2\" cellspacing=\"0\">");
    for (const auto& [label, value] : fields) {
        // Empty values drop their whole row, so callers may pass optional fields without checking
        // them.
        if (value.isEmpty())
            continue;
        html += QStringLiteral("<tr><td>%1:&nbsp;&nbsp;</td><td><b>%2</b></td></tr>")
                    .arg(Escaped(label), Escaped(value));
    }
    return html + QStringLiteral("</table>");
}

QString Table(const QStringList& head, const QList<Row>& rows, const QList<int>& weights) {
    QString html = QStringLiteral("<table border=\"1\" cellpadding=\"3\" cellspacing=\"0\" "
                                  "width=\"100%\" style=\"border-collapse: collapse; "
                                  "border-color: #404040; font-size: 8pt\"><thead><tr>");
    // Shares that add up to less than the whole leave the table narrower than the page.
    const int total = std::accumulate(weights.begin(), weights.end(), 0);
    int given = 0;
    for (int i = 0; i < head.size(); ++i) {
        QString width;
        if (i < weights.size() && total > 0) {
            // The last weighted column takes what remains, so rounding still adds up to 100. For
            // example, weights 1, 1, 1 give 33, 33 and 34.
            const int share = i + 1 == weights.size() ? 100 - given : weights[i] * 100 / total;
            given += share;
            width = QStringLiteral(" width=\"%1%\"").arg(share);
        }
        // Header cells are bold and shaded grey.
        html += CellHtml({head[i], true}, "th", QStringLiteral(" bgcolor=\"#e8e8e8\"") + width);
    }
    html += QStringLiteral("</tr></thead>");
    for (const Row& row : rows) {
        html += QStringLiteral("<tr>");
        // A failed row shades each of its cells with a red background.
        const QString shade = row.failed ? QStringLiteral(" bgcolor=\"#f8d0d0\"") : QString();
        for (const Cell& cell : row.cells)
            html += CellHtml(cell, "td", Alignment(cell) + shade);
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

QString InstrumentText(const QJsonObject& report) {
    const QJsonObject json = report.value(QLatin1String("instrument")).toObject();
    const QString profile = json.value(QLatin1String("profile")).toString();
    // An instrument without a profile prints nothing; the identity is added in parentheses only
    // when present.
    if (profile.isEmpty())
        return QString();
    const QString identity = json.value(QLatin1String("identity")).toString();
    return QStringLiteral("%1%2, порт %3")
        .arg(profile, identity.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(identity),
             json.value(QLatin1String("port")).toString());
}

QString Copied(const QString& text) {
    return QStringLiteral(
               "<span style=\"font-family: 'DejaVu Sans Mono'; font-size: 7pt\">%1</span>")
        .arg(Escaped(text));
}

QString CoefTableHtml(const CoefTable& table, const CoefTable* before) {
    QStringList head{QStringLiteral("Строка")};
    for (int column = 1; column <= 6; ++column)
        head << QStringLiteral("К%1").arg(column);
    QList<Row> rows;
    // Always ten rows of six coefficients, with the row number first. A cell is bold only when a
    // before table is given and its value differs.
    for (int r = 0; r < 10; ++r) {
        Row row{{{QString::number(r + 1)}}};
        for (int c = 0; c < 6; ++c) {
            const bool changed = before && !SameBits((*before)[r][c], table[r][c]);
            row.cells.append({Number(table[r][c]), changed});
        }
        rows.append(row);
    }
    return Table(head, rows);
}

QString Number(double value, int decimals) {
    if (!std::isfinite(value))
        return QStringLiteral("—");
    // A negative decimals value gives seven significant digits in general format; otherwise
    // FixedText fixes the number of decimals.
    if (decimals < 0)
        return QString::number(value, 'g', 7);
    return FixedText(value, decimals);
}

} // namespace ProtocolHtml
