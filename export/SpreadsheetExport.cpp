/*
 * Builds a spreadsheet from a tree widget through late-bound automation calls: the application is
 * created, one sheet is filled from top to bottom, the print page is set up and the application is
 * made visible. ExportToSpreadsheet keeps a single running row counter r that every block
 * advances, and PutCell writes each cell. ExportWithErrorDisplay turns any exception thrown by the
 * export into an error box. MemoLines turns a memo's plain text into the note or title lines that
 * the export takes.
 */
#include "SpreadsheetExport.h"

#include "Dialogs.h"

#include <QDate>
#include <QLocale>
#include <QTreeWidget>

namespace {

// Rows and columns are 1-based, as the sheet's Cells item expects them: notes go in column 2,
// titles are centred on column 6, and the table starts in column 5.
constexpr int kFirstRow = 3;
constexpr int kTitleColumn = 6;
constexpr int kNoteColumn = 2;
constexpr int kTableColumn = kNoteColumn + 3;
// One width for each of the two header cells the table writes, the first for column 5 and the
// second for column 6.
constexpr int kTableWidths[] = {10, 25};

constexpr int kAlignCentre = -4108;
constexpr int kAlignLeft = -4131;
constexpr int kLineContinuous = 1;
// Border indices in the order the edges are drawn: right, left, top, bottom.
constexpr int kEdges[] = {10, 7, 8, 9};
constexpr int kValueDefault = 10;
constexpr int kPaperA4 = 9;
constexpr int kPrintZoom = 60;

} // namespace

// Each property is written through a fresh Cells lookup, so a call costs several round trips to
// the application, and bold and borders cost more.
void PutCell(const Automation::Object& sheet, const QString& text, int column, int row, bool bold,
             bool border, int alignment) {
    using namespace Automation;
    const Object cell = Get(Get(sheet, "Cells"), "Item", row, column);
    Put(cell, "Value", kValueDefault, text);
    if (bold)
        Put(Get(cell, "Font"), "Bold", true);
    Put(cell, "HorizontalAlignment", alignment);
    if (border) {
        for (int edge : kEdges)
            Put(Get(cell, "Borders", edge), "LineStyle", kLineContinuous);
    }
}

int ExportToSpreadsheet(QTreeWidget* list, const QStringList& titleLines,
                        const QStringList& noteLines) {
    using namespace Automation;
    if (!list)
        return -1;

    Object app;
    try {
        app = CreateObject(QStringLiteral("Excel.Application"));
    } catch (const std::exception&) {
        Dialogs::NoIconBox(QStringLiteral("Ошибка при открытии сервера Excel"),
                           QStringLiteral("Ошибка"));
        return -1;
    }

    // Objects are shared handles: whatever way this returns, every one of them is released.
    const Object workbooks = Get(app, "Workbooks");
    // Set before Add, so that the new workbook has one sheet and Item 1 is that sheet.
    Put(app, "SheetsInNewWorkbook", 1);
    Call(workbooks, "Add");
    const Object workbook = Get(workbooks, "Item", 1);
    const Object worksheets = Get(workbook, "Worksheets");
    const Object sheet = Get(worksheets, "Item", 1);
    // Times and values must stay text, not become times or numbers.
    Put(Get(sheet, "Range", "B1:R127"), "NumberFormat", "@");

    // Worked example: with 2 title lines, 1 note line and 4 list rows, titles go in rows 3 and 4
    // and row 5 stays blank. The note is in row 6, the dated heading in row 7 and row 8 stays
    // blank. The header is in row 9 and the data in rows 10 to 13, r ends at 17 and the print area
    // runs to row 19.
    int r = kFirstRow;
    for (const QString& line : titleLines) {
        PutCell(sheet, line, kTitleColumn, r, false, false, kAlignCentre);
        ++r;
    }
    ++r;
    for (const QString& line : noteLines) {
        PutCell(sheet, line, kNoteColumn, r, false, false, kAlignLeft);
        ++r;
    }
    const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    PutCell(sheet, QStringLiteral("Результаты измерений от ") + date, kTitleColumn, r, false, false,
            kAlignCentre);
    ++r;

    int col = kTableColumn;
    ++r;
    // Exactly two header cells, whatever the list's column count.
    for (int k = 0; k < 2; ++k) {
        // The width is set on the header cell's column before the header text is written.
        Put(Get(Get(sheet, "Cells"), "Item", r, col), "ColumnWidth", kTableWidths[k]);
        PutCell(sheet, list->headerItem()->text(k), col, r, true, true, kAlignCentre);
        ++col;
    }
    ++r;

    // Each row writes every column of the list starting at kTableColumn, while the header above
    // covers only the first two.
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        col = kTableColumn;
        PutCell(sheet, item->text(0), col, r, false, true, kAlignCentre);
        ++col;
        for (int k = 1; k < list->columnCount(); ++k) {
            PutCell(sheet, item->text(k), col, r, false, true, kAlignCentre);
            ++col;
        }
        ++r;
    }
    r += 3;

    Put(Get(app, "ActiveWindow"), "DisplayGridlines", false);
    Put(Get(sheet, "PageSetup"), "PaperSize", kPaperA4);
    Put(Get(sheet, "PageSetup"), "Zoom", kPrintZoom);
    // The print area is fixed to columns B through I. Its last row is two below the counter, which
    // is already three past the table.
    Put(Get(sheet, "PageSetup"), "PrintArea", QStringLiteral("$B$1:$I$") + QString::number(r + 2));
    Put(app, "Visible", true);
    return 0;
}

// The int result is dropped: when the application does not start the operator has already seen a
// box, and with no list nothing is shown.
void ExportWithErrorDisplay(QTreeWidget* list, const QStringList& titleLines,
                            const QStringList& noteLines) {
    try {
        ExportToSpreadsheet(list, titleLines, noteLines);
    } catch (const std::exception& e) {
        Dialogs::ShowError(QString::fromStdString(e.what()));
    }
}

// Splits on "\n" only. Examples: "" gives [""] and then an empty list; "a\nb\n" gives ["a", "b"];
// "a\n\n" keeps ["a", ""], because only one trailing empty line is removed.
QStringList MemoLines(const QString& plainText) {
    QStringList lines = plainText.split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
