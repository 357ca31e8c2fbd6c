/*
 * Models a small part of a spreadsheet application's automation interface in memory:
 * ApplicationObject hands out workbook, worksheet, range, font, border, page-setup and window
 * objects, each a Dispatch answering named Get, Put and Call requests and throwing UnknownMember
 * for anything else. Each object holds a shared pointer to the state, workbook or sheet it edits,
 * so objects taken at different times change the same data. Arguments are checked strictly by type
 * and range and refused with RefusedValue. Setting Visible to true writes each workbook not yet
 * written to a file and opens it through the current Desktop.
 */
#include "SpreadsheetApp.h"

#include "DesktopFiles.h"
#include "Dialogs.h"
#include "SpreadsheetBook.h"

#include <QDir>
#include <QRegularExpression>

#include <optional>
#include <vector>

namespace SpreadsheetApp {

namespace {

using Automation::Args;
using Automation::Error;
using Automation::Object;
using Automation::RefusedValue;
using Automation::UnknownMember;
using Automation::Variant;

// The largest row and column a reference or an Item index may reach.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
// Larger ranges would have to be stored cell by cell; nothing here needs them.
constexpr qint64 kMaxRangeCells = 65536;

// Edge numbers as Borders receives them; 7 to 10 are accepted, and 10 is handled by the default
// branch as the right edge.
constexpr int kEdgeLeft = 7;
constexpr int kEdgeTop = 8;
constexpr int kEdgeBottom = 9;
constexpr int kEdgeRight = 10;
// The only accepted line style and the only accepted value type; any other number is refused.
constexpr int kLineContinuous = 1;
constexpr int kValueDefault = 10;

constexpr char kXlsxMime[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Shared by the application object and every WorkbooksObject it hands out; workbooks stay in the
// order Add made them, and the last is the one ActiveWindow uses.
struct AppState {
    int sheetsInNewWorkbook = 3;
    std::vector<WorkbookPtr> workbooks;
};
using AppPtr = std::shared_ptr<AppState>;

// Built from the system on first use and replaced by SetDesktop; Show and Present read it at the
// moment a workbook is shown.
Desktop& CurrentDesktop() {
    static Desktop desktop = SystemDesktop();
    return desktop;
}

// ---- argument checks ----

bool Is(const QString& member, const char* name) {
    // Member names match case-insensitively, so "bold" and "BOLD" both reach Bold.
    return member.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// The count must match exactly; Range with two arguments is refused as "аргументов 2, ожидается
// 1".
void ExpectArgs(const QString& member, const Args& args, std::size_t count) {
    if (args.size() != count)
        throw RefusedValue(
            member, QStringLiteral("аргументов %1, ожидается %2").arg(args.size()).arg(count));
}

// Only an Int variant is accepted, with no conversion from other types, and both bounds are
// inclusive.
int IntOf(const QString& member, const Variant& v, int low, int high) {
    if (v.type() != Variant::Type::Int || v.toInt() < low || v.toInt() > high)
        throw RefusedValue(member, v.describe());
    return v.toInt();
}

QString StringOf(const QString& member, const Variant& v) {
    if (v.type() != Variant::Type::String)
        throw RefusedValue(member, v.describe());
    return v.toString();
}

bool BoolOf(const QString& member, const Variant& v) {
    if (v.type() != Variant::Type::Bool)
        throw RefusedValue(member, v.describe());
    return v.toBool();
}

// Reads letters as a base-26 number with A as 1: "A" is 1, "Z" 26, "AA" 27, "XFD" 16384; lower
// case is upper-cased first.
int ColumnNumber(const QString& letters) {
    int n = 0;
    for (QChar ch : letters)
        n = n * 26 + (ch.toUpper().unicode() - 'A' + 1);
    return n;
}

// "B1", "B1:R127", "$B$1:$I$15".
std::optional<Rect> ParseReference(const QString& text) {
    // The pattern admits up to three letters and seven digits, so "ZZZ1" or row 9999999 get past
    // it and are refused by the range checks below.
    static const QRegularExpression re(QStringLiteral(
        "^\\$?([A-Za-z]{1,3})\\$?([0-9]{1,7})(?::\\$?([A-Za-z]{1,3})\\$?([0-9]{1,7}))?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int c1 = ColumnNumber(m.captured(1));
    const int r1 = m.captured(2).toInt();
    const int c2 = m.hasCaptured(3) ? ColumnNumber(m.captured(3)) : c1;
    const int r2 = m.hasCaptured(4) ? m.captured(4).toInt() : r1;
    for (int r : {r1, r2})
        if (r < 1 || r > kMaxRows)
            return std::nullopt;
    for (int c : {c1, c2})
        if (c < 1 || c > kMaxColumns)
            return std::nullopt;
    // Corners are normalised, so "D5:B2" gives the same Rect as "B2:D5": top 2, left 2, bottom 5,
    // right 4.
    return Rect{std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
}

template <typename F> void ForEachCell(Sheet& sheet, const Rect& rect, const QString& member, F f) {
    // A range over kMaxRangeCells is refused before any cell is written, so a refused Put changes
    // nothing.
    if (rect.size() > kMaxRangeCells)
        throw RefusedValue(member, QStringLiteral("диапазон больше %1 ячеек").arg(kMaxRangeCells));
    for (int r = rect.top; r <= rect.bottom; ++r)
        for (int c = rect.left; c <= rect.right; ++c)
            f(sheet.cells[{r, c}]);
}

// ---- objects ----

// Knows no member; every object below adds its own.
class NoMembers : public Automation::Dispatch {
public:
    // Every name a subclass does not handle ends here, so an unknown member fails instead of being
    // ignored.
    Variant Get(const QString& member, const Args&) override { throw UnknownMember(member); }
    void Put(const QString& member, const Args&, const Variant&) override {
        throw UnknownMember(member);
    }
    void Call(const QString& member, const Args&) override { throw UnknownMember(member); }
};

class FontObject : public NoMembers {
public:
    // Keeps the range it was taken from; setting Bold writes the flag into every cell of that
    // range.
    FontObject(SheetPtr sheet, Rect rect) : sheet_(std::move(sheet)), rect_(rect) {}
    void Put(const QString& member, const Args& args, const Variant& value) override {
        if (!Is(member, "Bold"))
            return NoMembers::Put(member, args, value);
        ExpectArgs(member, args, 0);
        const bool bold = BoolOf(member, value);
        ForEachCell(*sheet_, rect_, member, [bold](Cell& c) { c.bold = bold; });
    }

private:
    SheetPtr sheet_;
    Rect rect_;
};

// One edge of a range: the cells along that side get the line.
class BorderObject : public NoMembers {
public:
    BorderObject(SheetPtr sheet, Rect rect, int edge)
        : sheet_(std::move(sheet)), rect_(rect), edge_(edge) {}
    void Put(const QString& member, const Args& args, const Variant& value) override {
        if (!Is(member, "LineStyle"))
            return NoMembers::Put(member, args, value);
        ExpectArgs(member, args, 0);
        // Called only for its check: the value must be kLineContinuous, and nothing but the edge
        // bit is stored.
        IntOf(member, value, kLineContinuous, kLineContinuous);
        // The range collapses to one line: for B2:D5 and the top edge only row 2, columns B to D,
        // gets TopBit; bits add up with |=, so a corner cell can carry two.
        Rect side = rect_;
        unsigned bit = 0;
        switch (edge_) {
        case kEdgeLeft:
            side.right = side.left;
            bit = LeftBit;
            break;
        case kEdgeTop:
            side.bottom = side.top;
            bit = TopBit;
            break;
        case kEdgeBottom:
            side.top = side.bottom;
            bit = BottomBit;
            break;
        default:
            side.left = side.right;
            bit = RightBit;
            break;
        }
        ForEachCell(*sheet_, side, member, [bit](Cell& c) { c.borders |= bit; });
    }

private:
    SheetPtr sheet_;
    Rect rect_;
    int edge_;
};

class RangeObject : public NoMembers {
public:
    RangeObject(SheetPtr sheet, Rect rect) : sheet_(std::move(sheet)), rect_(rect) {}

    Variant Get(const QString& member, const Args& args) override {
        if (Is(member, "Item")) {
            ExpectArgs(member, args, 2);
            // Item is relative to the range: on B2:D5, Item(1,1) is B2 and Item(2,3) is D3; the
            // upper bounds keep the cell inside the sheet, not inside the range.
            const int row = rect_.top - 1 + IntOf(member, args[0], 1, kMaxRows - rect_.top + 1);
            const int column =
                rect_.left - 1 + IntOf(member, args[1], 1, kMaxColumns - rect_.left + 1);
            // A one-cell range on the same sheet.
            return Object(std::make_shared<RangeObject>(sheet_, Rect{row, column, row, column}));
        }
        if (Is(member, "Font")) {
            ExpectArgs(member, args, 0);
            return Object(std::make_shared<FontObject>(sheet_, rect_));
        }
        if (Is(member, "Borders")) {
            ExpectArgs(member, args, 1);
            const int edge = IntOf(member, args[0], kEdgeLeft, kEdgeRight);
            return Object(std::make_shared<BorderObject>(sheet_, rect_, edge));
        }
        return NoMembers::Get(member, args);
    }

    void Put(const QString& member, const Args& args, const Variant& value) override {
        if (Is(member, "Value")) {
            // The optional argument is the value type; only the default one is known.
            if (args.size() > 1)
                ExpectArgs(member, args, 1);
            // A given type argument must be kValueDefault; leaving it out is accepted as well.
            if (args.size() == 1)
                IntOf(member, args[0], kValueDefault, kValueDefault);
            // Empty and object variants are refused; any other variant is stored as it is in each
            // cell.
            if (value.type() == Variant::Type::Empty || value.type() == Variant::Type::Object)
                throw RefusedValue(member, value.describe());
            ForEachCell(*sheet_, rect_, member, [&value](Cell& c) { c.value = value; });
        } else if (Is(member, "NumberFormat")) {
            ExpectArgs(member, args, 0);
            QString format = StringOf(member, value);
            if (format.isEmpty())
                throw RefusedValue(member, value.describe());
            // "General" in any case is stored as an empty format, the same as having none.
            if (format.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                format.clear();
            ForEachCell(*sheet_, rect_, member, [&format](Cell& c) { c.numberFormat = format; });
        } else if (Is(member, "ColumnWidth")) {
            ExpectArgs(member, args, 0);
            // Widths are per column and ignore rows: on B2:D5 columns 2 to 4 get the width, with
            // no cell-count limit.
            const int width = IntOf(member, value, 0, 255);
            for (int c = rect_.left; c <= rect_.right; ++c)
                sheet_->widths[c] = width;
        } else if (Is(member, "HorizontalAlignment")) {
            ExpectArgs(member, args, 0);
            // IntOf lets through everything between the two constants; the next check keeps only
            // those two values.
            const int alignment = IntOf(member, value, kAlignLeft, kAlignCentre);
            if (alignment != kAlignCentre && alignment != kAlignLeft)
                throw RefusedValue(member, value.describe());
            ForEachCell(*sheet_, rect_, member, [alignment](Cell& c) { c.alignment = alignment; });
        } else {
            NoMembers::Put(member, args, value);
        }
    }

private:
    SheetPtr sheet_;
    Rect rect_;
};

class PageSetupObject : public NoMembers {
public:
    explicit PageSetupObject(SheetPtr sheet) : sheet_(std::move(sheet)) {}
    void Put(const QString& member, const Args& args, const Variant& value) override {
        if (Is(member, "PaperSize")) {
            ExpectArgs(member, args, 0);
            // The paper-size code must lie in 1..41 and the zoom in 10..400.
            sheet_->paperSize = IntOf(member, value, 1, 41);
        } else if (Is(member, "Zoom")) {
            ExpectArgs(member, args, 0);
            sheet_->printScale = IntOf(member, value, 10, 400);
        } else if (Is(member, "PrintArea")) {
            ExpectArgs(member, args, 0);
            const QString text = StringOf(member, value);
            // An empty text clears the print area; any other text must parse as a reference.
            if (text.isEmpty()) {
                sheet_->printArea.reset();
                return;
            }
            const std::optional<Rect> area = ParseReference(text);
            if (!area)
                throw RefusedValue(member, value.describe());
            sheet_->printArea = area;
        } else {
            NoMembers::Put(member, args, value);
        }
    }

private:
    SheetPtr sheet_;
};

class WorksheetObject : public NoMembers {
public:
    explicit WorksheetObject(SheetPtr sheet) : sheet_(std::move(sheet)) {}
    Variant Get(const QString& member, const Args& args) override {
        if (Is(member, "Cells")) {
            ExpectArgs(member, args, 0);
            // Cells spans the whole sheet, so Item on it addresses cells absolutely, while writing
            // to it directly is refused by the range limit.
            return Object(std::make_shared<RangeObject>(sheet_, Rect{1, 1, kMaxRows, kMaxColumns}));
        }
        if (Is(member, "Range")) {
            ExpectArgs(member, args, 1);
            // A non-string argument is refused by StringOf, a malformed reference by the check
            // below, each with the argument's description.
            const std::optional<Rect> rect = ParseReference(StringOf(member, args[0]));
            if (!rect)
                throw RefusedValue(member, args[0].describe());
            return Object(std::make_shared<RangeObject>(sheet_, *rect));
        }
        if (Is(member, "PageSetup")) {
            ExpectArgs(member, args, 0);
            return Object(std::make_shared<PageSetupObject>(sheet_));
        }
        return NoMembers::Get(member, args);
    }

private:
    SheetPtr sheet_;
};

class WorksheetsObject : public NoMembers {
public:
    explicit WorksheetsObject(WorkbookPtr book) : book_(std::move(book)) {}
    Variant Get(const QString& member, const Args& args) override {
        if (!Is(member, "Item"))
            return NoMembers::Get(member, args);
        ExpectArgs(member, args, 1);
        // Sheets are numbered from 1 and the bound follows the current count, so a book with no
        // sheets refuses every index.
        const int n = IntOf(member, args[0], 1, int(book_->sheets.size()));
        return Object(std::make_shared<WorksheetObject>(book_->sheets[std::size_t(n - 1)]));
    }

private:
    WorkbookPtr book_;
};

class WorkbookObject : public NoMembers {
public:
    explicit WorkbookObject(WorkbookPtr book) : book_(std::move(book)) {}
    Variant Get(const QString& member, const Args& args) override {
        if (!Is(member, "Worksheets"))
            return NoMembers::Get(member, args);
        ExpectArgs(member, args, 0);
        return Object(std::make_shared<WorksheetsObject>(book_));
    }

private:
    WorkbookPtr book_;
};

class WorkbooksObject : public NoMembers {
public:
    explicit WorkbooksObject(AppPtr app) : app_(std::move(app)) {}
    Variant Get(const QString& member, const Args& args) override {
        if (!Is(member, "Item"))
            return NoMembers::Get(member, args);
        ExpectArgs(member, args, 1);
        // The same 1-based numbering over the application's workbooks, in the order Add created
        // them.
        const int n = IntOf(member, args[0], 1, int(app_->workbooks.size()));
        return Object(std::make_shared<WorkbookObject>(app_->workbooks[std::size_t(n - 1)]));
    }
    void Call(const QString& member, const Args& args) override {
        if (!Is(member, "Add"))
            return NoMembers::Call(member, args);
        ExpectArgs(member, args, 0);
        auto book = std::make_shared<Workbook>();
        // The count is read when Add runs, so changing SheetsInNewWorkbook affects only later
        // books; sheets are named "Лист1", "Лист2" and so on.
        for (int i = 1; i <= app_->sheetsInNewWorkbook; ++i) {
            book->sheets.push_back(std::make_shared<Sheet>());
            book->sheets.back()->name = QStringLiteral("Лист%1").arg(i);
        }
        app_->workbooks.push_back(std::move(book));
    }

private:
    AppPtr app_;
};

// The window of the active workbook; its settings apply to that workbook's active (first) sheet.
class WindowObject : public NoMembers {
public:
    explicit WindowObject(WorkbookPtr book) : book_(std::move(book)) {}
    void Put(const QString& member, const Args& args, const Variant& value) override {
        if (!Is(member, "DisplayGridlines"))
            return NoMembers::Put(member, args, value);
        ExpectArgs(member, args, 0);
        // Books made by Add always have at least one sheet, since the count is kept within 1..255.
        book_->sheets.front()->gridlines = BoolOf(member, value);
    }

private:
    WorkbookPtr book_;
};

// ---- writing a shown workbook ----

void Present(const QString& path) {
    const Desktop& desktop = CurrentDesktop();
    // Each function is checked for being set before it is called, so a Desktop with either left
    // empty counts as having no program and the path is shown in an information box instead.
    const bool opened =
        desktop.hasProgram && desktop.hasProgram() && desktop.open && desktop.open(path);
    if (!opened)
        Dialogs::InformationBox(QStringLiteral("Программа для работы с таблицами не найдена.\n"
                                               "Таблица сохранена в файле:\n%1")
                                    .arg(QDir::toNativeSeparators(path)));
}

class ApplicationObject : public NoMembers {
public:
    ApplicationObject() : app_(std::make_shared<AppState>()) {}

    Variant Get(const QString& member, const Args& args) override {
        if (Is(member, "Workbooks")) {
            ExpectArgs(member, args, 0);
            return Object(std::make_shared<WorkbooksObject>(app_));
        }
        if (Is(member, "ActiveWindow")) {
            ExpectArgs(member, args, 0);
            // Uses the last workbook added and fails with a plain Error when there is none.
            if (app_->workbooks.empty())
                throw Error(QStringLiteral("«ActiveWindow»: нет открытой книги"));
            return Object(std::make_shared<WindowObject>(app_->workbooks.back()));
        }
        return NoMembers::Get(member, args);
    }

    void Put(const QString& member, const Args& args, const Variant& value) override {
        if (Is(member, "SheetsInNewWorkbook")) {
            ExpectArgs(member, args, 0);
            app_->sheetsInNewWorkbook = IntOf(member, value, 1, 255);
        } else if (Is(member, "Visible")) {
            ExpectArgs(member, args, 0);
            // Visible set to false does nothing; true writes and opens the books still pending.
            if (BoolOf(member, value))
                Show();
        } else {
            NoMembers::Put(member, args, value);
        }
    }

private:
    // Every workbook not yet shown is written to its own file and opened.
    void Show() {
        const QString folder = CurrentDesktop().folder;
        for (const WorkbookPtr& book : app_->workbooks) {
            // A book is written at most once, so a second Visible=true shows only books added
            // since; if WriteWorkbook throws, the flag stays unset and the book is tried again
            // next time.
            if (book->written)
                continue;
            const QString path = WriteWorkbook(*book, folder);
            book->written = true;
            Present(path);
        }
    }

    AppPtr app_;
};

} // namespace

Desktop SystemDesktop() {
    Desktop desktop;
    // The query runs each time hasProgram is called, so a program installed later is found by the
    // next Present.
    desktop.hasProgram = [] { return DesktopFiles::HasProgramFor(QString::fromLatin1(kXlsxMime)); };
    desktop.open = DesktopFiles::Open;
    return desktop;
}

Desktop SetDesktop(Desktop desktop) {
    // Installs the new desktop and returns the previous one, so a test can put it back by passing
    // the result to SetDesktop again.
    std::swap(CurrentDesktop(), desktop);
    return desktop;
}

Automation::Object Create() {
    // Each call starts a fresh AppState with no workbooks; the Desktop is shared by all of them.
    return std::make_shared<ApplicationObject>();
}

} // namespace SpreadsheetApp
