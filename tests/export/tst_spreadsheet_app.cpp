/*
 * Checks that the built-in spreadsheet application object, reached through
 * Automation::CreateObject, throws Automation::Error for each refused member, argument or call,
 * and that each CreateObject gives an application with no workbooks. refusals_data pairs a Step
 * lambda with the member name the error text must contain, and refusals runs one row at a time on
 * a new application. NewSheet and Cell build the sheet or cell that most steps act on. NewSheet
 * must set SheetsInNewWorkbook before calling Add.
 */
#include "Automation.h"

#include <QtTest>

#include <functional>

using Automation::Object;
using Step = std::function<void(const Object& app)>;
// Registers Step with Qt's meta-type system, which QTest::addColumn<Step> and QFETCH need to carry
// the lambdas through the data table.
Q_DECLARE_METATYPE(Step)

namespace {

// The first sheet of a new one-sheet workbook.
Object NewSheet(const Object& app) {
    using namespace Automation;
    // SheetsInNewWorkbook is set before Add so the added workbook gets exactly one sheet, which
    // the row "second sheet of a one-sheet workbook" relies on.
    const Object workbooks = Get(app, "Workbooks");
    Put(app, "SheetsInNewWorkbook", 1);
    Call(workbooks, "Add");
    // Item 1 is the first workbook and then its first sheet. Each call adds one more workbook to
    // the same application.
    return Get(Get(Get(workbooks, "Item", 1), "Worksheets"), "Item", 1);
}

Object Cell(const Object& app) {
    // Builds a fresh sheet first, so every row using Cell starts from a newly added workbook.
    return Automation::Get(Automation::Get(NewSheet(app), "Cells"), "Item", 3, 6);
}

} // namespace

// What the built-in "Excel.Application" refuses: each error names the member.
class TestSpreadsheetApp : public QObject {
    Q_OBJECT
private slots:
    void refusals_data();
    void refusals();
    void freshApplicationEachTime();
};

void TestSpreadsheetApp::refusals_data() {
    using namespace Automation;
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("member");

    // refusals gives each row a new application, so rows such as "workbook before Add" see no
    // workbook at all.
    QTest::newRow("unknown member")
        << Step([](const Object& a) { Get(a, "Workbookz"); }) << "Workbookz";
    QTest::newRow("member of another object")
        << Step([](const Object& a) { Put(NewSheet(a), "DisplayGridlines", false); })
        << "DisplayGridlines";
    QTest::newRow("workbook before Add")
        << Step([](const Object& a) { Get(Get(a, "Workbooks"), "Item", 1); }) << "Item";
    QTest::newRow("no active window before Add")
        << Step([](const Object& a) { Get(a, "ActiveWindow"); }) << "ActiveWindow";
    QTest::newRow("no sheets in new workbook")
        << Step([](const Object& a) { Put(a, "SheetsInNewWorkbook", 0); }) << "SheetsInNewWorkbook";
    QTest::newRow("second sheet of a one-sheet workbook") << Step([](const Object& a) {
        NewSheet(a);
        Get(Get(Get(Get(a, "Workbooks"), "Item", 1), "Worksheets"), "Item", 2);
    }) << "Item";
    QTest::newRow("bad range reference")
        << Step([](const Object& a) { Get(NewSheet(a), "Range", "B1:R"); }) << "Range";
    QTest::newRow("text format on the whole sheet")
        << Step([](const Object& a) { Put(Get(NewSheet(a), "Cells"), "NumberFormat", "@"); })
        << "NumberFormat";
    QTest::newRow("value type other than default")
        << Step([](const Object& a) { Put(Cell(a), "Value", 11, "x"); }) << "Value";
    QTest::newRow("unknown alignment")
        << Step([](const Object& a) { Put(Cell(a), "HorizontalAlignment", -4152); })
        << "HorizontalAlignment";
    QTest::newRow("border index") << Step([](const Object& a) { Get(Cell(a), "Borders", 11); })
                                  << "Borders";
    QTest::newRow("dashed line") << Step([](const Object& a) {
        Put(Get(Cell(a), "Borders", 7), "LineStyle", -4115);
    }) << "LineStyle";
    QTest::newRow("bold as a number")
        << Step([](const Object& a) { Put(Get(Cell(a), "Font"), "Bold", 1); }) << "Bold";
    QTest::newRow("column too wide")
        << Step([](const Object& a) { Put(Cell(a), "ColumnWidth", 256); }) << "ColumnWidth";
    QTest::newRow("zoom below 10 %")
        << Step([](const Object& a) { Put(Get(NewSheet(a), "PageSetup"), "Zoom", 5); }) << "Zoom";
    QTest::newRow("print area not a reference") << Step([](const Object& a) {
        Put(Get(NewSheet(a), "PageSetup"), "PrintArea", "$B$1-$I$15");
    }) << "PrintArea";
    QTest::newRow("Visible as text")
        << Step([](const Object& a) { Put(a, "Visible", "true"); }) << "Visible";
}

void TestSpreadsheetApp::refusals() {
    QFETCH(Step, step);
    QFETCH(QString, member);
    const Object app = Automation::CreateObject(QStringLiteral("Excel.Application"));
    try {
        step(app);
        // QFAIL returns from the test function rather than throwing, so the catch below cannot
        // swallow it. A step that finishes without an error fails the row.
        QFAIL("no error");
    } catch (const Automation::Error& e) {
        // The name must appear between « and ». For example, the "unknown member" row needs
        // «Workbookz» in the text. The full message is printed when this check fails.
        QVERIFY2(e.text().contains(QStringLiteral("«%1»").arg(member)), qPrintable(e.text()));
    }
}

// A new application knows nothing of the workbooks of an earlier one.
void TestSpreadsheetApp::freshApplicationEachTime() {
    using namespace Automation;
    const Object first = CreateObject(QStringLiteral("Excel.Application"));
    NewSheet(first);
    const Object second = CreateObject(QStringLiteral("Excel.Application"));
    QVERIFY(first != second);
    try {
        // The empty catch is the passing path: the second application must have no workbook 1,
        // even though the first one has just added a workbook.
        Get(Get(second, "Workbooks"), "Item", 1);
        QFAIL("the second application has a workbook");
    } catch (const Automation::Error&) {
    }
}

QTEST_MAIN(TestSpreadsheetApp)
#include "tst_spreadsheet_app.moc"
