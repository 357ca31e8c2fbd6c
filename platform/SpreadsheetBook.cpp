/*
 * Writes an in-memory Workbook to a freshly reserved .xlsx file through libxlsxwriter.
 * WriteWorkbook first reserves a unique file name. It then switches the thread to the C numeric
 * locale and adds one worksheet per Sheet, which WriteSheet fills with column widths, cells,
 * gridlines, paper, scale and print area. Cell styles are shared across all sheets through one
 * map, so each distinct combination of bold, alignment, borders and number format becomes one
 * lxw_format. Only the first error is kept, the workbook is closed regardless, and on any error
 * the file is removed before Automation::Error is thrown.
 */
#include "SpreadsheetBook.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <xlsxwriter.h>

#include <locale.h>
#include <string>
#include <tuple>

namespace SpreadsheetApp {

namespace {

using Automation::Error;
using Automation::Variant;

constexpr uint8_t kBuiltInTextFormat = 49;

using FormatKey = std::tuple<bool, int, unsigned, std::string>;

// Returns the shared format for the cell's styling, creating it on first use; for example, every
// bold "@" cell maps to the key {true, 0, 0, "@"} and receives the same pointer.
lxw_format* FormatFor(lxw_workbook* book, std::map<FormatKey, lxw_format*>& formats,
                      const Cell& cell) {
    const FormatKey key{cell.bold, cell.alignment, cell.borders, cell.numberFormat.toStdString()};
    // A fully default cell gets no format at all, which also lets WriteSheet skip empty cells that
    // carry no styling.
    if (key == FormatKey{false, 0, 0u, std::string()})
        return nullptr;
    auto found = formats.find(key);
    if (found != formats.end())
        return found->second;
    lxw_format* f = workbook_add_format(book);
    if (cell.bold)
        format_set_bold(f);
    if (cell.alignment == kAlignCentre)
        format_set_align(f, LXW_ALIGN_CENTER);
    else if (cell.alignment == kAlignLeft)
        format_set_align(f, LXW_ALIGN_LEFT);
    if (cell.borders & LeftBit)
        format_set_left(f, LXW_BORDER_THIN);
    if (cell.borders & TopBit)
        format_set_top(f, LXW_BORDER_THIN);
    if (cell.borders & BottomBit)
        format_set_bottom(f, LXW_BORDER_THIN);
    if (cell.borders & RightBit)
        format_set_right(f, LXW_BORDER_THIN);
    // "@" is the spreadsheet's built-in text format; other codes become custom formats.
    if (cell.numberFormat == QLatin1String("@"))
        format_set_num_format_index(f, kBuiltInTextFormat);
    else if (!cell.numberFormat.isEmpty())
        format_set_num_format(f, cell.numberFormat.toUtf8().constData());
    // The map owns no formats; libxlsxwriter frees them at workbook_close, so the pointers stay
    // valid across every sheet of the book.
    formats.emplace(key, f);
    return f;
}

lxw_error WriteSheet(lxw_workbook* book, lxw_worksheet* ws, const Sheet& sheet,
                     std::map<FormatKey, lxw_format*>& formats) {
    lxw_error first = LXW_NO_ERROR;
    // Records only the first failure but lets writing continue, so one bad cell does not stop the
    // rest of the sheet.
    auto keep = [&first](lxw_error e) {
        if (first == LXW_NO_ERROR)
            first = e;
    };
    // Sheet columns and rows are 1-based while libxlsxwriter is 0-based, hence the minus one here
    // and below.
    for (const auto& [column, width] : sheet.widths)
        keep(
            worksheet_set_column(ws, lxw_col_t(column - 1), lxw_col_t(column - 1), width, nullptr));
    for (const auto& [at, cell] : sheet.cells) {
        const lxw_row_t row = lxw_row_t(at.first - 1);
        const lxw_col_t col = lxw_col_t(at.second - 1);
        lxw_format* f = FormatFor(book, formats, cell);
        switch (cell.value.type()) {
        case Variant::Type::String:
            keep(worksheet_write_string(ws, row, col, cell.value.toString().toUtf8().constData(),
                                        f));
            break;
        case Variant::Type::Int:
            // Integers go out as numbers, the only numeric cell type the file has.
            keep(worksheet_write_number(ws, row, col, cell.value.toInt(), f));
            break;
        case Variant::Type::Bool:
            keep(worksheet_write_boolean(ws, row, col, cell.value.toBool(), f));
            break;
        default:
            // A valueless cell is written only when it carries a format, producing the formatted
            // blank the spreadsheet itself would store.
            if (f)
                keep(worksheet_write_blank(ws, row, col, f));
            break;
        }
    }
    if (!sheet.gridlines)
        worksheet_gridlines(ws, LXW_HIDE_ALL_GRIDLINES);
    // Zero in paperSize and printScale means unset, leaving the file's defaults.
    if (sheet.paperSize)
        worksheet_set_paper(ws, uint8_t(sheet.paperSize));
    if (sheet.printScale)
        worksheet_set_print_scale(ws, uint16_t(sheet.printScale));
    if (const auto& a = sheet.printArea)
        keep(worksheet_print_area(ws, lxw_row_t(a->top - 1), lxw_col_t(a->left - 1),
                                  lxw_row_t(a->bottom - 1), lxw_col_t(a->right - 1)));
    return first;
}

Error WriteError(const QString& path, const QString& why) {
    return Error(QStringLiteral("«Visible»: не удалось записать книгу %1: %2")
                     .arg(QDir::toNativeSeparators(path), why));
}

// A new file, created here so that no other workbook is ever overwritten.
QString ReserveFile(const QString& folder) {
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    const QDir dir(folder.isEmpty() ? QDir::tempPath() : folder);
    // NewOnly fails on an existing file, so the loop tries the next number. A failure on a file
    // that does not exist is another problem, such as permissions, and stops at once. The empty
    // file created here is later overwritten by workbook_new.
    for (int n = 1; n <= 9999; ++n) {
        const QString path = dir.filePath(QStringLiteral("Vesk-%1-%2.xlsx").arg(stamp).arg(n));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        if (!file.exists())
            throw WriteError(path, file.errorString());
    }
    throw WriteError(dir.path(), QStringLiteral("нет свободного имени файла"));
}

// Qt sets the C library's locale from the environment, and libxlsxwriter prints its numbers
// (column widths, margins) with printf: under a decimal comma the file would be unreadable.
// The C numeric convention is put in place for this thread only while a workbook is written.
class CNumericLocale {
public:
    CNumericLocale() {
        // Passing a null locale_t to uselocale only queries the thread's current locale; the copy
        // is needed because newlocale consumes its base on success.
        const locale_t base = duplocale(uselocale(locale_t(nullptr)));
        if (base) {
            c_ = newlocale(LC_NUMERIC_MASK, "C", base);
            // When newlocale fails the base is still ours and must be freed; c_ then stays null,
            // and the workbook is written under the unchanged locale.
            if (!c_)
                freelocale(base);
        }
        if (c_)
            previous_ = uselocale(c_);
    }
    ~CNumericLocale() {
        if (c_) {
            uselocale(previous_);
            freelocale(c_);
        }
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t c_ = locale_t(nullptr);
    locale_t previous_ = locale_t(nullptr);
};

} // namespace

QString WriteWorkbook(const Workbook& book, const QString& folder) {
    const QString path = ReserveFile(folder);
    // The guard lives until this function returns or throws, covering workbook_close, which is
    // where the file contents are actually printed.
    const CNumericLocale numbers;
    lxw_workbook* xlsx = workbook_new(QFile::encodeName(path).constData());
    if (!xlsx) {
        // Removes the empty file that ReserveFile created, so no file is left behind.
        QFile::remove(path);
        throw WriteError(path, QStringLiteral("нет памяти"));
    }
    std::map<FormatKey, lxw_format*> formats;
    lxw_error error = LXW_NO_ERROR;
    for (const SheetPtr& sheet : book.sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(xlsx, sheet->name.toUtf8().constData());
        const lxw_error e =
            ws ? WriteSheet(xlsx, ws, *sheet, formats) : LXW_ERROR_MEMORY_MALLOC_FAILED;
        if (error == LXW_NO_ERROR)
            error = e;
    }
    // Always closed, even after an error, because closing writes the file and frees every sheet
    // and format.
    const lxw_error closed = workbook_close(xlsx);
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR) {
        QFile::remove(path);
        throw WriteError(path, QString::fromUtf8(lxw_strerror(error)));
    }
    return path;
}

} // namespace SpreadsheetApp
