// The protocol list: chosen readings stamped with the time of day.
#include "Unit1.h"

#include "DateTimeText.h"
#include "SpreadsheetExport.h"

#include <QTime>
#include <QTreeWidgetItem>

void TForm1::BtnAdd2protoklClick() {
    BitBtnTest2Excel->setEnabled(true);
    BitBtnClear->setEnabled(true);
    // Parented to lvReport, the row is appended last and owned by the list. Column 0 holds the
    // time and column 1 the shown reading with its unit.
    auto* row = new QTreeWidgetItem(lvReport);
    row->setText(0, LongTimeText(QTime::currentTime()));
    row->setText(1, Label_Meas->text());
    lvReport->scrollToItem(row);
}

void TForm1::BitBtnClearClick() {
    lvReport->clear();
    BitBtnTest2Excel->setEnabled(false);
}

void TForm1::BitBtnTest2ExcelClick() {
    // The export's header and footer come from the two memos, split into lines.
    ExportWithErrorDisplay(lvReport, MemoLines(Memo_Title->toPlainText()),
                           MemoLines(Memo_Words->toPlainText()));
}
