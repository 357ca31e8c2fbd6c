/*
 * Tests the spreadsheet export by running ExportToSpreadsheet, ExportWithErrorDisplay and
 * MemoLines over a QTreeWidget protocol list and checking the results. Some cases install a
 * recording automation object through ScopedApplication, so every Get, Put and Call lands in a
 * shared CallLog, which ExpectedCalls rebuilds with the same object numbering. Other cases let the
 * built-in application write a real .xlsx file; Dump reads it back through a Python script and it
 * is compared cell by cell with ExpectedCell values. init gives each test a fresh temporary folder
 * and a fake desktop whose opener only records paths, and cleanup restores the previous desktop.
 * Dialogs::Recorder captures message boxes so tests can check which ones appear.
 */
#include "Dialogs.h"
#include "SpreadsheetApp.h"
#include "SpreadsheetExport.h"

#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <clocale>
#include <memory>
#include <string>

using Automation::Args;
using Automation::Object;
using Automation::Variant;

namespace {

// ---- a recording application object ----

// Every call on every object of one recording application, in order, as
// "#<object>.<Member>(<args>)" followed by " -> #<new object>" or " = <value>".
struct CallLog {
    // Filled in call order; tests compare it line by line with ExpectedCalls::lines, so any extra,
    // missing or reordered call fails the comparison.
    QStringList lines;
    // The last id handed out; the application object is built with id 0, so the first Get returns
    // #1, matching ExpectedCalls::next_ starting at 0.
    int nextId = 0;
    int live = 0;   // objects not yet released
    QString failAt; // member that throws when called
};

// Automation object that performs nothing and only logs. Each Get returns a fresh child
// RecordingObject, so tests see exactly which object every member was reached through.
class RecordingObject : public Automation::Dispatch {
public:
    // Counting in the constructor and destructor lets a test prove the export released every
    // object it obtained, even when an exception unwound it.
    RecordingObject(std::shared_ptr<CallLog> log, int id) : log_(std::move(log)), id_(id) {
        ++log_->live;
    }
    ~RecordingObject() override { --log_->live; }

    // The id is reserved before the line is recorded, so a Get that throws still uses up a number,
    // but no child object is built for it.
    Variant Get(const QString& member, const Args& args) override {
        const int child = ++log_->nextId;
        // The log line is written before a possible throw, so the failing call is always the last
        // entry in the log.
        record(QStringLiteral("%1 -> #%2").arg(call(member, args)).arg(child), member);
        return Object(std::make_shared<RecordingObject>(log_, child));
    }
    // The value is logged through describe(), which the expected lines show as quoted text for
    // strings, e.g. "\"@\"", and bare text for numbers and booleans.
    void Put(const QString& member, const Args& args, const Variant& value) override {
        record(call(member, args) + QStringLiteral(" = ") + value.describe(), member);
    }
    void Call(const QString& member, const Args& args) override {
        record(call(member, args), member);
    }

private:
    // Produces "#<id>.<member>(<args>)", e.g. "#3.Item(8, 5)"; arguments keep the order in which
    // the export passed them.
    QString call(const QString& member, const Args& args) const {
        QStringList texts;
        for (const Variant& a : args)
            texts << a.describe();
        return QStringLiteral("#%1.%2(%3)").arg(id_).arg(member, texts.join(QStringLiteral(", ")));
    }
    void record(const QString& line, const QString& member) {
        log_->lines << line;
        // Throwing after appending lets failures() check that the last log line names the member
        // that failed.
        if (member == log_->failAt)
            throw Automation::UnknownMember(member);
    }

    // Shared with every child and with the test, so the log and the live count outlive the objects
    // that write to them.
    std::shared_ptr<CallLog> log_;
    int id_;
};

// Installs a class for "Excel.Application" while it lives.
class ScopedApplication {
public:
    // RegisterClass returns the factory it replaces; keeping that factory lets the destructor put
    // it back, so later tests again use the built-in application.
    explicit ScopedApplication(Automation::Factory factory)
        : previous_(Automation::RegisterClass(kProgId, std::move(factory))) {}
    ~ScopedApplication() { Automation::RegisterClass(kProgId, previous_); }
    // Copies are disabled so the previous factory is restored only once, by the one owner.
    ScopedApplication(const ScopedApplication&) = delete;
    ScopedApplication& operator=(const ScopedApplication&) = delete;

    static inline const QString kProgId = QStringLiteral("Excel.Application");

private:
    Automation::Factory previous_;
};

// The calls the export should make, numbering new objects as the recording application does.
class ExpectedCalls {
public:
    // Filled in the same order the export is expected to call, ready to be compared whole with
    // CallLog::lines.
    QStringList lines;

    // Numbers the new object exactly as RecordingObject::Get does, by incrementing the shared
    // counter, so ids only line up if calls are listed in true order.
    int get(int obj, const QString& memberArgs) {
        lines << QStringLiteral("#%1.%2 -> #%3").arg(obj).arg(memberArgs).arg(++next_);
        return next_;
    }
    void put(int obj, const QString& memberArgs, const QString& value) {
        lines << QStringLiteral("#%1.%2 = %3").arg(obj).arg(memberArgs, value);
    }
    void call(int obj, const QString& memberArgs) {
        lines << QStringLiteral("#%1.%2").arg(obj).arg(memberArgs);
    }
    // Spells out one cell write: Cells(), then Item(row, column) with the row first, the quoted
    // text set through Value(10), then optional bold, the alignment value as given, and optional
    // borders.
    void putCell(int sheet, const QString& text, int column, int row, bool bold, bool border,
                 int alignment) {
        // Cells() is fetched again for every cell, so each cell uses at least two new object ids.
        const int cells = get(sheet, QStringLiteral("Cells()"));
        const int cell = get(cells, QStringLiteral("Item(%1, %2)").arg(row).arg(column));
        put(cell, QStringLiteral("Value(10)"), QLatin1Char('"') + text + QLatin1Char('"'));
        if (bold)
            put(get(cell, QStringLiteral("Font()")), QStringLiteral("Bold()"),
                QStringLiteral("true"));
        put(cell, QStringLiteral("HorizontalAlignment()"), QString::number(alignment));
        // Each edge gets its own Borders object with LineStyle 1, in the fixed order 10, 7, 8, 9
        // that the export must follow.
        if (border)
            for (int edge : {10, 7, 8, 9})
                put(get(cell, QStringLiteral("Borders(%1)").arg(edge)),
                    QStringLiteral("LineStyle()"), QStringLiteral("1"));
    }

private:
    int next_ = 0;
};

// ---- the protocol list and the written file ----

void Fill(QTreeWidget& list, const QStringList& headers, const QList<QStringList>& rows) {
    // The column count comes from the headers; each row becomes a top-level item that the tree
    // then owns.
    list.setColumnCount(int(headers.size()));
    list.setHeaderLabels(headers);
    for (const QStringList& row : rows)
        list.addTopLevelItem(new QTreeWidgetItem(row));
}

// Computed from today's date in the system locale's short format, the same way the export is
// expected to write its heading cell.
QString Heading() {
    return QStringLiteral("Результаты измерений от ") +
           QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
}

// What openpyxl reads from the file.
QJsonObject Dump(const QString& path) {
    // Runs the helper script on the file and parses the single JSON object it prints on standard
    // output.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VESK_SOURCE_DIR "/tests/export/dump_xlsx.py"), path});
    // A timeout after 60 seconds or a nonzero exit prints the script's error output and returns an
    // empty object; callers check isEmpty before reading fields.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning().noquote() << python.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// One expected cell as the dump reports it: borders lists the sides present ("LTBR" means all
// four, empty means none), and format is "@" for text or "General".
struct ExpectedCell {
    QString ref;
    QString value;
    bool bold;
    QString align;
    QString borders;
    QString format;
};
using ExpectedCells = QList<ExpectedCell>;

// Title, Note, Header and Data differ only in bold, alignment and borders; Data alone may take a
// format other than "@", for rows beyond the text range.
ExpectedCell Title(const QString& ref, const QString& text) {
    return {ref, text, false, QStringLiteral("center"), QString(), QStringLiteral("@")};
}
ExpectedCell Note(const QString& ref, const QString& text) {
    return {ref, text, false, QStringLiteral("left"), QString(), QStringLiteral("@")};
}
ExpectedCell Header(const QString& ref, const QString& text) {
    return {ref, text, true, QStringLiteral("center"), QStringLiteral("LTBR"), QStringLiteral("@")};
}
ExpectedCell Data(const QString& ref, const QString& text,
                  const QString& format = QStringLiteral("@")) {
    return {ref, text, false, QStringLiteral("center"), QStringLiteral("LTBR"), format};
}

// Writes "s" where the dump puts the cell type, so an expected cell matches only if the file
// stores it as a string.
QString Describe(const ExpectedCell& c) {
    return QStringLiteral("%1 \"%2\" s %3 %4 [%5] %6")
        .arg(c.ref, c.value, c.bold ? QStringLiteral("bold") : QStringLiteral("plain"), c.align,
             c.borders, c.format);
}

// Uses the same layout as the expected form, so QCOMPARE of the two strings shows every differing
// field of a cell at once.
QString Describe(const QString& ref, const QJsonObject& c) {
    return QStringLiteral("%1 \"%2\" %3 %4 %5 [%6] %7")
        .arg(ref, c[QLatin1String("value")].toString(), c[QLatin1String("type")].toString(),
             c[QLatin1String("bold")].toBool() ? QStringLiteral("bold") : QStringLiteral("plain"),
             c[QLatin1String("align")].toString(), c[QLatin1String("borders")].toString(),
             c[QLatin1String("format")].toString());
}

// Lists only .xlsx files, sorted by name, so other files in the folder never affect the
// comparison.
QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.xlsx")}, QDir::Files, QDir::Name);
}

// Result column value for an export ended by an automation error.
constexpr int kThrows = 1000;

// The leading and trailing spaces in the first header check that the export keeps blanks as they
// are.
const QStringList kHeaders{QStringLiteral(" Время "), QStringLiteral("Измеренное значение")};

} // namespace

// Needed so QTest::addColumn and QFETCH can carry a list of ExpectedCell values.
Q_DECLARE_METATYPE(ExpectedCells)

class TestExport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void writtenWorkbook_data();
    void writtenWorkbook();
    void callOrder();
    void failures_data();
    void failures();
    void errorDisplay();
    void unwritableFolder();
    void opener_data();
    void opener();
    void twoExportsTwoFiles();
    void decimalCommaLocale();
    void memoLines_data();
    void memoLines();

private:
    // Recreated in init, so each test starts with an empty folder and nothing carries over from
    // earlier tests.
    std::unique_ptr<QTemporaryDir> folder_;
    SpreadsheetApp::Desktop previous_;
    // Read by the fake desktop callbacks when they run, so a test can change this flag and
    // openSucceeds_ after init.
    bool hasProgram_ = true;
    bool openSucceeds_ = true;
    // Every path the export asked the desktop to open, in order.
    QStringList opened_;
};

void TestExport::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    hasProgram_ = true;
    openSucceeds_ = true;
    opened_.clear();
    // SetDesktop returns the desktop it replaces, which cleanup reinstates; the two callbacks
    // capture this and report the flags' current values.
    previous_ = SpreadsheetApp::SetDesktop({folder_->path(), [this] { return hasProgram_; },
                                            [this](const QString& path) {
                                                opened_ << path;
                                                return openSucceeds_;
                                            }});
}

void TestExport::cleanup() {
    SpreadsheetApp::SetDesktop(previous_);
}

void TestExport::writtenWorkbook_data() {
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<ExpectedCells>("cells");
    QTest::addColumn<int>("valued"); // cells holding a value, listed or not
    QTest::addColumn<QString>("printArea");

    const QString heading = Heading();

    // Traced from the expected cells: heading at F4, headers in row 6, data rows 7 to 9, and the
    // print area ends six rows below the last data row, at 15.
    QTest::newRow("empty memos, three rows") << QStringList() << QStringList() << kHeaders
                                             << QList<QStringList>{{"14:05:33", "101.325 кПа"},
                                                                   {"14:05:34", "- - - - -"},
                                                                   {"14:05:35", "0012"}}
                                             << ExpectedCells{Title("F4", heading),
                                                              Header("E6", " Время "),
                                                              Header("F6", "Измеренное значение"),
                                                              Data("E7", "14:05:33"),
                                                              Data("F7", "101.325 кПа"),
                                                              Data("E8", "14:05:34"),
                                                              Data("F8", "- - - - -"),
                                                              Data("E9", "14:05:35"),
                                                              Data("F9", "0012")}
                                             << 9 << "$B$1:$I$15";

    // With no rows the print area still ends six rows below the header row: 6 + 6 = 12.
    QTest::newRow("empty list") << QStringList() << QStringList() << kHeaders
                                << QList<QStringList>()
                                << ExpectedCells{Title("F4", heading), Header("E6", " Время "),
                                                 Header("F6", "Измеренное значение")}
                                << 3 << "$B$1:$I$12";

    // Two title lines and one note line move everything below by three rows.
    QTest::newRow("title and note lines")
        << QStringList{"Протокол", "стенд 2"} << QStringList{"Поверитель: Иванов"} << kHeaders
        << QList<QStringList>{{"09:00:00", "0.5 МПа"}}
        << ExpectedCells{Title("F3", "Протокол"),          Title("F4", "стенд 2"),
                         Note("B6", "Поверитель: Иванов"), Title("F7", heading),
                         Header("E9", " Время "),          Header("F9", "Измеренное значение"),
                         Data("E10", "09:00:00"),          Data("F10", "0.5 МПа")}
        << 8 << "$B$1:$I$16";

    // The third column lands in G; only E and F ever get widths, as the widths check in
    // writtenWorkbook shows.
    QTest::newRow("three columns")
        << QStringList() << QStringList() << (kHeaders + QStringList{"Примечание"})
        << QList<QStringList>{{"10:00:00", "1.0 кПа", "до"}, {"10:00:05", "2.0 кПа", "после"}}
        << ExpectedCells{Title("F4", heading),
                         Header("E6", " Время "),
                         Header("F6", "Измеренное значение"),
                         Data("E7", "10:00:00"),
                         Data("F7", "1.0 кПа"),
                         Data("G7", "до"),
                         Data("E8", "10:00:05"),
                         Data("F8", "2.0 кПа"),
                         Data("G8", "после")}
        << 9 << "$B$1:$I$14";

    // One title and one note: title at F3, note at B5, heading at F6, headers in row 8, data in
    // row 9; seven cells hold values.
    QTest::newRow("blanks kept") << QStringList{"  заголовок "} << QStringList{" примечание  "}
                                 << kHeaders << QList<QStringList>{{" 11:00:00", "  7 кПа  "}}
                                 << ExpectedCells{Title("F3", "  заголовок "),
                                                  Note("B5", " примечание  "),
                                                  Data("E9", " 11:00:00"), Data("F9", "  7 кПа  ")}
                                 << 7 << "$B$1:$I$15";

    // Rows 7..128: the last one lies below the text-formatted range.
    QList<QStringList> many;
    // i runs 0 to 121, giving minutes and seconds 12:00:00 to 12:02:01 and values 100 to 221.
    for (int i = 0; i < 122; ++i)
        many << QStringList{QStringLiteral("12:%1:%2")
                                .arg(i / 60, 2, 10, QLatin1Char('0'))
                                .arg(i % 60, 2, 10, QLatin1Char('0')),
                            QStringLiteral("%1.000 кПа").arg(100 + i)};
    // The last data row is 7 + 121 = 128, one past the text range ending at row 127, so it alone
    // is General; 3 + 244 counts heading, two headers and 122 × 2 data cells.
    QTest::newRow("122 rows") << QStringList() << QStringList() << kHeaders << many
                              << ExpectedCells{Data("E7", "12:00:00"),
                                               Data("F7", "100.000 кПа"),
                                               Data("E127", "12:02:00"),
                                               Data("F127", "220.000 кПа"),
                                               Data("E128", "12:02:01", "General"),
                                               Data("F128", "221.000 кПа", "General")}
                              << 3 + 244 << "$B$1:$I$134";
}

// Runs the export with the built-in application and checks the real file: no dialogs, one open
// call, and exactly one file in the folder, the one that was opened.
void TestExport::writtenWorkbook() {
    QFETCH(QStringList, titles);
    QFETCH(QStringList, notes);
    QFETCH(QStringList, headers);
    QFETCH(QList<QStringList>, rows);
    QFETCH(ExpectedCells, cells);
    QFETCH(int, valued);
    QFETCH(QString, printArea);

    QTreeWidget list;
    Fill(list, headers, rows);
    Dialogs::Recorder recorder;
    QCOMPARE(ExportToSpreadsheet(&list, titles, notes), 0);
    QCOMPARE(recorder.texts(), QStringList());
    QCOMPARE(opened_.size(), 1);
    QCOMPARE(FilesIn(folder_->path()), QStringList{QFileInfo(opened_.first()).fileName()});

    const QJsonObject book = Dump(opened_.first());
    QVERIFY(!book.isEmpty());
    // Only one sheet may exist, which the recorded calls in callOrder bring about by setting
    // SheetsInNewWorkbook to 1 before Add.
    QCOMPARE(book[QLatin1String("sheets")].toArray(), QJsonArray{QStringLiteral("Лист1")});
    QCOMPARE(book[QLatin1String("gridlines")].toBool(), false);
    QCOMPARE(book[QLatin1String("paper")].toInt(), 9);
    QCOMPARE(book[QLatin1String("scale")].toInt(), 60);
    QCOMPARE(book[QLatin1String("print_area")].toString(), printArea);
    // ColumnWidth 10 and 25 as the spreadsheet stores them (character widths plus padding).
    QCOMPARE(book[QLatin1String("widths")].toObject(),
             (QJsonObject{{"E", 10.7109375}, {"F", 25.7109375}}));
    // 17 columns from B to R times 127 rows must all carry the text format, matching the
    // Range("B1:R127") write in callOrder.
    QCOMPARE(book[QLatin1String("text")].toObject(),
             (QJsonObject{{"count", 17 * 127}, {"first", "B1"}, {"last", "R127"}}));

    const QJsonObject written = book[QLatin1String("cells")].toObject();
    for (const ExpectedCell& cell : cells)
        QCOMPARE(Describe(cell.ref, written[cell.ref].toObject()), Describe(cell));
    // The size check catches any extra cell the export wrote beyond those listed.
    QCOMPARE(written.size(), valued);
}

// Pins the exact sequence of automation calls for one title, one note and a three-column row,
// using the recording application.
void TestExport::callOrder() {
    auto log = std::make_shared<CallLog>();
    ScopedApplication app([log] { return std::make_shared<RecordingObject>(log, 0); });
    QTreeWidget list;
    Fill(list, kHeaders + QStringList{"Примечание"}, {{"14:05:33", "101.325 кПа", "ок"}});

    Dialogs::Recorder recorder;
    QCOMPARE(ExportToSpreadsheet(&list, {"Протокол"}, {"Стенд 2"}), 0);

    ExpectedCalls e;
    // Workbooks() is the first Get, so it becomes #1, and every later id follows from the order
    // below.
    const int workbooks = e.get(0, "Workbooks()");
    e.put(0, "SheetsInNewWorkbook()", "1");
    e.call(workbooks, "Add()");
    const int workbook = e.get(workbooks, "Item(1)");
    const int worksheets = e.get(workbook, "Worksheets()");
    const int sheet = e.get(worksheets, "Item(1)");
    // The whole text range is set to text format before any cell is written.
    e.put(e.get(sheet, "Range(\"B1:R127\")"), "NumberFormat()", "\"@\"");
    e.putCell(sheet, "Протокол", 6, 3, false, false, -4108);
    e.putCell(sheet, "Стенд 2", 2, 5, false, false, -4131);
    e.putCell(sheet, Heading(), 6, 6, false, false, -4108);
    // Each width is set through a header-row cell just before that header is written, only for
    // columns 5 and 6.
    e.put(e.get(e.get(sheet, "Cells()"), "Item(8, 5)"), "ColumnWidth()", "10");
    e.putCell(sheet, " Время ", 5, 8, true, true, -4108);
    e.put(e.get(e.get(sheet, "Cells()"), "Item(8, 6)"), "ColumnWidth()", "25");
    e.putCell(sheet, "Измеренное значение", 6, 8, true, true, -4108);
    e.putCell(sheet, "14:05:33", 5, 9, false, true, -4108);
    e.putCell(sheet, "101.325 кПа", 6, 9, false, true, -4108);
    e.putCell(sheet, "ок", 7, 9, false, true, -4108);
    // Gridlines, page setup and print area come after all cells, and PageSetup() is fetched again
    // for each property.
    e.put(e.get(0, "ActiveWindow()"), "DisplayGridlines()", "false");
    e.put(e.get(sheet, "PageSetup()"), "PaperSize()", "9");
    e.put(e.get(sheet, "PageSetup()"), "Zoom()", "60");
    e.put(e.get(sheet, "PageSetup()"), "PrintArea()", "\"$B$1:$I$15\"");
    // Making the application visible is the last call; unwritableFolder shows the built-in
    // application writes the file at this point.
    e.put(0, "Visible()", "true");

    QCOMPARE(log->lines, e.lines);
    // Zero live objects proves each object the export obtained was released once the export
    // returned.
    QCOMPARE(log->live, 0);
    QCOMPARE(recorder.texts(), QStringList());
    QCOMPARE(list.topLevelItemCount(), 1);
}

// Each row pairs a failure point with what the caller must see: a returned result with optional
// boxes, or an error leaving the export.
void TestExport::failures_data() {
    QTest::addColumn<QString>("failAt"); // "" succeeds; a member name throws there
    QTest::addColumn<bool>("withList");
    QTest::addColumn<int>("factory"); // 0 recording, 1 none registered, 2 throws, 3 gives nothing
    QTest::addColumn<int>("result");  // kThrows: the error leaves the export
    QTest::addColumn<QStringList>("shown");

    const QStringList serverBox{"Ошибка: Ошибка при открытии сервера Excel"};
    // Without a list the export returns -1 before touching the application; failures checks that
    // the factory was never called.
    QTest::newRow("no list") << "" << false << 0 << -1 << QStringList();
    QTest::newRow("no class registered") << "" << true << 1 << -1 << serverBox;
    QTest::newRow("application fails to start") << "" << true << 2 << -1 << serverBox;
    QTest::newRow("factory gives nothing") << "" << true << 3 << -1 << serverBox;
    // A member that throws ends the export through the exception, with no message box shown.
    QTest::newRow("unknown member") << "Add" << true << 0 << kThrows << QStringList();
    QTest::newRow("refused in a cell") << "LineStyle" << true << 0 << kThrows << QStringList();
    QTest::newRow("refused print area") << "PrintArea" << true << 0 << kThrows << QStringList();
    QTest::newRow("refused at Visible") << "Visible" << true << 0 << kThrows << QStringList();
}

// Runs the export against one failure point and checks the result, the boxes shown, the released
// objects and the untouched list.
void TestExport::failures() {
    QFETCH(QString, failAt);
    QFETCH(bool, withList);
    QFETCH(int, factory);
    QFETCH(int, result);
    QFETCH(QStringList, shown);

    auto log = std::make_shared<CallLog>();
    log->failAt = failAt;
    int created = 0;
    Automation::Factory make;
    // When factory is 1, make stays empty, so an empty factory is registered and no class is
    // available for the export.
    if (factory != 1)
        make = [&]() -> Object {
            ++created;
            if (factory == 2)
                throw Automation::Error(QStringLiteral("сервер не запускается"));
            if (factory == 3)
                return nullptr;
            return std::make_shared<RecordingObject>(log, 0);
        };
    // make captures locals by reference, so the registration must end, as it does here, before
    // those locals leave scope.
    ScopedApplication app(make);

    QTreeWidget list;
    Fill(list, kHeaders, {{"14:05:33", "101.325 кПа"}});
    Dialogs::Recorder recorder;
    int got = 0;
    QString thrown;
    try {
        got = ExportToSpreadsheet(withList ? &list : nullptr, {}, {});
    } catch (const Automation::Error& e) {
        got = kThrows;
        thrown = e.text();
    }
    QCOMPARE(got, result);
    QStringList boxes;
    for (const Dialogs::Record& r : recorder.records)
        boxes << r.caption + QStringLiteral(": ") + r.text;
    QCOMPARE(boxes, shown);
    QCOMPARE(log->live, 0);
    // With no list the export must return before creating the application.
    if (!withList)
        QCOMPARE(created, 0);
    if (result == kThrows) {
        // The export stopped at the failing call.
        QVERIFY2(thrown.contains(failAt), qPrintable(thrown));
        // The failing member must be the last logged call, proving the export issued nothing after
        // it.
        QVERIFY(log->lines.last().contains(QLatin1Char('.') + failAt + QLatin1Char('(')));
    }
    // The export only reads the list; none of the paths remove its rows.
    QCOMPARE(list.topLevelItemCount(), 1);
}

// ExportWithErrorDisplay turns an automation error into a single default error box captioned with
// the application title whose text names the member.
void TestExport::errorDisplay() {
    auto log = std::make_shared<CallLog>();
    log->failAt = QStringLiteral("PaperSize");
    ScopedApplication app([log] { return std::make_shared<RecordingObject>(log, 0); });
    QTreeWidget list;
    Fill(list, kHeaders, {});

    Dialogs::Recorder recorder;
    // The list has only headers, so the failure at PaperSize is reached after the headers are
    // written, during page setup.
    ExportWithErrorDisplay(&list, {}, {});
    QCOMPARE(recorder.records.size(), 1);
    QCOMPARE(recorder.records[0].kind, Dialogs::Kind::DefaultError);
    QCOMPARE(recorder.records[0].caption, Dialogs::ApplicationTitle());
    QCOMPARE(recorder.records[0].text,
             QStringLiteral("Объект автоматизации не поддерживает «PaperSize»"));
    QCOMPARE(log->live, 0);
}

// The built-in application cannot write: the error names the member, nothing is opened.
void TestExport::unwritableFolder() {
    // Points the desktop at a folder that does not exist; cleanup still restores the desktop saved
    // in init.
    SpreadsheetApp::SetDesktop({folder_->filePath("missing"), [] { return true; },
                                [this](const QString& path) {
                                    opened_ << path;
                                    return true;
                                }});
    QTreeWidget list;
    Fill(list, kHeaders, {{"14:05:33", "101.325 кПа"}});
    Dialogs::Recorder recorder;
    ExportWithErrorDisplay(&list, {}, {});
    QCOMPARE(recorder.count(Dialogs::Kind::DefaultError), 1);
    QCOMPARE(recorder.records.size(), 1);
    // The built-in application reports the failed save under the member Visible, the last call of
    // the export.
    QVERIFY2(recorder.records[0].text.contains("«Visible»"), qPrintable(recorder.records[0].text));
    QCOMPARE(opened_, QStringList());
    QCOMPARE(FilesIn(folder_->path()), QStringList());
}

void TestExport::opener_data() {
    QTest::addColumn<bool>("hasProgram");
    QTest::addColumn<bool>("openSucceeds");
    QTest::addColumn<int>("openCalls");
    QTest::addColumn<bool>("pathShown");

    QTest::newRow("program registered") << true << true << 1 << false;
    QTest::newRow("no program for .xlsx") << false << true << 0 << true;
    QTest::newRow("program does not start") << true << false << 1 << true;
}

// Checks how the written file is handed to the desktop: open only when a program exists, and an
// information box with the path when it is not opened or opening fails.
void TestExport::opener() {
    QFETCH(bool, hasProgram);
    QFETCH(bool, openSucceeds);
    QFETCH(int, openCalls);
    QFETCH(bool, pathShown);
    hasProgram_ = hasProgram;
    openSucceeds_ = openSucceeds;

    QTreeWidget list;
    Fill(list, kHeaders, {{"14:05:33", "101.325 кПа"}});
    Dialogs::Recorder recorder;
    // The export returns 0 in every case, including when the file is not opened.
    QCOMPARE(ExportToSpreadsheet(&list, {}, {}), 0);

    const QStringList files = FilesIn(folder_->path());
    QCOMPARE(files.size(), 1);
    const QString path = QDir(folder_->path()).filePath(files.first());
    // The file is always written in full whether or not opening succeeds.
    QVERIFY(QFileInfo(path).size() > 0);
    QCOMPARE(opened_.size(), openCalls);
    QCOMPARE(recorder.count(Dialogs::Kind::Information), pathShown ? 1 : 0);
    QCOMPARE(recorder.records.size(), pathShown ? 1 : 0);
    // The box must show the path with native separators.
    if (pathShown)
        QVERIFY2(recorder.records[0].text.contains(QDir::toNativeSeparators(path)),
                 qPrintable(recorder.records[0].text));
}

// A second export must create a new file and leave the first one byte for byte unchanged.
void TestExport::twoExportsTwoFiles() {
    QTreeWidget list;
    Fill(list, kHeaders, {{"14:05:33", "101.325 кПа"}});
    QCOMPARE(ExportToSpreadsheet(&list, {}, {}), 0);
    QCOMPARE(opened_.size(), 1);
    QFile first(opened_.first());
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray firstBytes = first.readAll();
    first.close();

    // Adding a row shows that the second file reflects the list at the time of that export: the
    // new value lands at F8.
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"14:05:34", "101.330 кПа"}));
    QCOMPARE(ExportToSpreadsheet(&list, {}, {}), 0);
    QCOMPARE(opened_.size(), 2);
    QVERIFY(opened_[0] != opened_[1]);
    QCOMPARE(FilesIn(folder_->path()).size(), 2);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), firstBytes);

    const QJsonObject second = Dump(opened_[1]);
    QCOMPARE(second[QLatin1String("sheets")].toArray().size(), 1);
    QCOMPARE(second[QLatin1String("cells")]
                 .toObject()[QLatin1String("F8")]
                 .toObject()[QLatin1String("value")]
                 .toString(),
             QStringLiteral("101.330 кПа"));
}

// The program runs with the C library's locale taken from the environment; a decimal comma
// must not leak into the numbers of the file.
void TestExport::decimalCommaLocale() {
    // The result is copied into a std::string because a later setlocale call may overwrite the
    // returned text.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // The guard is set up before the locale change, so the previous locale comes back even when
    // the test skips or fails early.
    const auto restore = qScopeGuard([&previous] { std::setlocale(LC_NUMERIC, previous.c_str()); });
    if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8"))
        QSKIP("the ru_RU.UTF-8 locale is not installed (scripts/setup generates it)");

    QTreeWidget list;
    Fill(list, kHeaders, {{"14:05:33", "101.325 кПа"}});
    QCOMPARE(ExportToSpreadsheet(&list, {}, {}), 0);
    QCOMPARE(opened_.size(), 1);
    const QJsonObject book = Dump(opened_.first());
    // Under a decimal comma locale the widths must still read 10.7109375 and 25.7109375, so
    // numbers in the file keep a dot.
    QCOMPARE(book[QLatin1String("widths")].toObject(),
             (QJsonObject{{"E", 10.7109375}, {"F", 25.7109375}}));
    // The export must leave the process's numeric locale as it found it.
    QCOMPARE(QString::fromLatin1(std::setlocale(LC_NUMERIC, nullptr)),
             QStringLiteral("ru_RU.UTF-8"));
}

// The cases fix the splitting rules: empty text gives no lines, one final line break is dropped,
// inner empty lines and blanks are kept, and "\n" alone gives one empty line.
void TestExport::memoLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty memo") << "" << QStringList();
    QTest::newRow("one line") << "Протокол" << QStringList{"Протокол"};
    QTest::newRow("final line break") << "a\nb\n" << QStringList{"a", "b"};
    QTest::newRow("empty lines inside kept") << " a \n\nb" << QStringList{" a ", "", "b"};
    QTest::newRow("one empty line") << "\n" << QStringList{""};
}

void TestExport::memoLines() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(MemoLines(text), lines);
}

QTEST_MAIN(TestExport)
#include "tst_export.moc"
