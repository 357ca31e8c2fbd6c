// The program's own "Excel.Application": a small spreadsheet application that knows exactly the
// members the export calls, keeps the workbook in memory and, when made visible, writes it as an
// .xlsx file and hands it to the desktop's spreadsheet program.
//
// Object model (members are matched without regard to case):
//   Application  get Workbooks, ActiveWindow; put SheetsInNewWorkbook (1..255), Visible (bool)
//   Workbooks    call Add; get Item(n)
//   Workbook     get Worksheets
//   Worksheets   get Item(n)
//   Worksheet    get Cells, Range("B1:R127"), PageSetup
//   Range        get Item(row, column), Font, Borders(7 left | 8 top | 9 bottom | 10 right);
//                put Value([10]) (text, integer or bool), NumberFormat, ColumnWidth (0..255),
//                HorizontalAlignment (-4108 centred | -4131 left)
//   Font         put Bold
//   Border       put LineStyle (1 continuous, written as a thin line)
//   Window       put DisplayGridlines (of the active sheet of the last added workbook)
//   PageSetup    put PaperSize (1..41, 9 = A4), Zoom (10..400 percent), PrintArea ("$B$1:$I$15")
//
// NumberFormat is kept per cell: every cell of the range carries it, written or not, so the
// empty cells of a text-formatted range are written as formatted blanks, as the spreadsheet
// itself stores them. That is why NumberFormat (and Value) refuse ranges above 65536 cells.
#pragma once

#include "Automation.h"

#include <QString>

#include <functional>

namespace SpreadsheetApp {

// Where a shown workbook goes; replaced in tests.
struct Desktop {
    // Folder of the written workbooks; empty means the user's temporary folder.
    QString folder;
    // Whether the desktop has a program registered for .xlsx files.
    std::function<bool()> hasProgram;
    // Opens the file with that program; false when it could not be started.
    std::function<bool(const QString& path)> open;
};

// xdg-mime / xdg-open and QDesktopServices, writing into QDir::tempPath().
Desktop SystemDesktop();
// Installs the desktop used from now on and returns the one it replaces.
Desktop SetDesktop(Desktop desktop);

// A fresh application object with no workbooks.
Automation::Object Create();

} // namespace SpreadsheetApp
