// The protocol list handed to the spreadsheet application "Excel.Application", driven only by
// late-bound member calls.
#pragma once

#include "Automation.h"

#include <QStringList>

class QTreeWidget;

// Fills the first sheet of a new workbook with the title lines, the note lines, a dated heading
// and the list as a bordered table, sets the page up for A4 and shows the application.
// Returns 0, or -1 when there is no list or the application does not start (the operator is
// told). Any later automation error is thrown (Automation::Error) after every object obtained
// has been released; the workbook is then never shown.
int ExportToSpreadsheet(QTreeWidget* list, const QStringList& titleLines,
                        const QStringList& noteLines);

// Writes one cell; alignment is an automation constant (-4108 centred, -4131 left).
void PutCell(const Automation::Object& sheet, const QString& text, int column, int row, bool bold,
             bool border, int alignment);

// For the click handler: the export, with an error that ends it shown in the default error
// display instead of escaping the event.
void ExportWithErrorDisplay(QTreeWidget* list, const QStringList& titleLines,
                            const QStringList& noteLines);

// The lines of a memo's text: an empty memo has none, and a final line break adds no line.
QStringList MemoLines(const QString& plainText);
