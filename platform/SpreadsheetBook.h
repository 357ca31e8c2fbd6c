// The workbook the built-in spreadsheet application records, and its writing as an .xlsx file.
#pragma once

#include "Automation.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace SpreadsheetApp {

constexpr int kAlignCentre = -4108;
constexpr int kAlignLeft = -4131;

enum BorderBit : unsigned { LeftBit = 1, TopBit = 2, BottomBit = 4, RightBit = 8 };

struct Cell {
    Automation::Variant value;
    bool bold = false;
    int alignment = 0; // 0: the spreadsheet's general alignment
    unsigned borders = 0;
    QString numberFormat; // empty: General
};

// 1-based, inclusive.
struct Rect {
    int top, left, bottom, right;
    qint64 size() const { return qint64(bottom - top + 1) * (right - left + 1); }
};

struct Sheet {
    QString name;
    std::map<std::pair<int, int>, Cell> cells; // by (row, column)
    std::map<int, int> widths;                 // by column
    bool gridlines = true;
    int paperSize = 0;  // 0: the printer's default
    int printScale = 0; // 0: not set
    std::optional<Rect> printArea;
};
using SheetPtr = std::shared_ptr<Sheet>;

struct Workbook {
    std::vector<SheetPtr> sheets;
    bool written = false;
};
using WorkbookPtr = std::shared_ptr<Workbook>;

// Writes the workbook to a new file "Vesk-<date>-<time>-<n>.xlsx" in the folder (empty: the
// user's temporary folder), never overwriting one, and returns its path. Throws
// Automation::Error, leaving no file behind, when it cannot be written.
QString WriteWorkbook(const Workbook& book, const QString& folder);

} // namespace SpreadsheetApp
