// The verification page against vesk-sim: a run driven by clicks, its table and report against
// what vesk-cli verify writes, a chain that cuts it short, and the report's printed protocol.
#include "Dialogs.h"
#include "Frame_RS232.h"
#include "Framevesk__param.h"
#include "SharedState.h"
#include "SimProcess.h"
#include "Unit1.h"
#include "Unitverify.h"
#include "Workstation.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kRunPort = 180;
constexpr int kStartPort = 181;
constexpr int kTabsPort = 182;
constexpr double kGain = 0.01;

QStringList Reports(const QString& dataHome) {
    QStringList found;
    QDirIterator it(dataHome + QStringLiteral("/vesk/verifications"), {QStringLiteral("*.json")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

QJsonObject ReadJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A point as both front-ends must record it: everything but the samples' times.
QJsonObject Comparable(QJsonObject point) {
    point.remove(QStringLiteral("samples"));
    return point;
}

int RunProgram(const QString& program, const QStringList& arguments, QByteArray* out = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitCode();
}

} // namespace

class TestVerifyPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void threePoints();
    void startEndsRun();
    void pointsKeptAcrossTabs();

private:
    bool Connect(SimProcess& sim);
    TFrameVerify& Page() { return *Form1->FrameVesk_Param1->VerifyPage(); }
    // Fills the page for a short run at these points and starts it.
    void StartRun(const QString& points);
    // Accepts the reference the page offers, or this one typed over it.
    bool AcceptWhenAsked(const QString& typed = {});

    QTemporaryDir config_;
    std::unique_ptr<Dialogs::Recorder> recorder_;
    std::unique_ptr<Workstation> workstation_;
};

void TestVerifyPage::initTestCase() {
#ifndef VESK_SIM_PATH
    QSKIP("vesk-sim is not built");
#endif
    // "Эталон" and "Оператор" are remembered; not in the tester's own settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    TForm1::ScreenDpi = [] { return 96.0; };
    // No viewer is ever started: "Протокол" then says where the file is.
    TFrameVerify::OpenPdf = [](const QString&) { return false; };
}

void TestVerifyPage::init() {
    recorder_ = std::make_unique<Dialogs::Recorder>();
    workstation_ = std::make_unique<Workstation>();
}

void TestVerifyPage::cleanup() {
    workstation_.reset();
    recorder_.reset();
}

bool TestVerifyPage::Connect(SimProcess& sim) {
    if (!sim.Start())
        return false;
    workstation_->Show();
    workstation_->SelectPort(sim.PortName());
    TFrameVesk_Param& param = *Form1->FrameVesk_Param1;
    param.BitBtn1Click();
    // The read that follows the link check ends with the settings page shown.
    if (!QTest::qWaitFor(
            [&] {
                return recorder_->count(QStringLiteral("Связь с прибором установлена!")) == 1 &&
                       RequestStep == 0 && param.PageControl2->isVisible();
            },
            10000))
        return false;
    param.PageControl2->setCurrentWidget(param.TabSheet5);
    recorder_->clear();
    return QTest::qWaitFor([&] { return Page().isVisible(); }, 2000);
}

void TestVerifyPage::StartRun(const QString& points) {
    TFrameVerify& page = Page();
    page.Edit_Points->setText(points);
    page.Edit_Tolerance->setText(QStringLiteral("0.5"));
    page.ComboBox_ToleranceUnit->setCurrentIndex(0);
    page.CSpinEdit_Samples->setValue(3);
    page.CSpinEdit_Settle->setValue(0);
    page.Edit_Reference->setText(QStringLiteral("МО-1 №5"));
    page.Edit_Operator->setText(QStringLiteral("Иванов"));
    QTest::mouseClick(page.BitBtn_StartVerify, Qt::LeftButton);
}

bool TestVerifyPage::AcceptWhenAsked(const QString& typed) {
    TFrameVerify& page = Page();
    if (!QTest::qWaitFor([&] { return page.BitBtn_Accept->isEnabled(); }, 10000))
        return false;
    if (!typed.isEmpty()) {
        page.Edit_RefValue->clear();
        QTest::keyClicks(page.Edit_RefValue, typed);
    }
    QTest::mouseClick(page.BitBtn_Accept, Qt::LeftButton);
    return true;
}

void TestVerifyPage::threePoints() {
    // The pressure stays at 1000 kPa: the device shows it 1 % high at every point.
    const double pressure = 1000.0;
    SimProcess sim(kRunPort, {QStringLiteral("--gain"), QString::number(kGain),
                              QStringLiteral("--pressure"), QString::number(pressure)});
    QVERIFY(Connect(sim));
    const QString points = QStringLiteral("500; 1000; 1500");
    StartRun(points);
    // Typed as a script gives them to vesk-cli; ',' is the point.
    for (const char* typed : {"500", "1000,0", "1500"})
        QVERIFY(AcceptWhenAsked(QString::fromLatin1(typed)));
    TFrameVerify& page = Page();
    QTRY_VERIFY_WITH_TIMEOUT(!page.Running(), 20000);
    QCOMPARE(recorder_->texts(), QStringList());

    const QTableWidget& table = *page.TableWidget_Results;
    QCOMPARE(table.rowCount(), 3);
    const double shown = pressure * (1.0 + kGain);
    const double nominals[] = {500.0, 1000.0, 1500.0};
    for (int row = 0; row < 3; ++row) {
        const double error = table.item(row, 4)->text().toDouble();
        QVERIFY2(qAbs(error - (shown - nominals[row])) < 0.01,
                 qPrintable(table.item(row, 4)->text()));
        // 0.5 % of the span passes the middle point only; failures say so in words too.
        const bool pass = row == 1;
        QCOMPARE(table.item(row, 7)->text(),
                 pass ? QStringLiteral("годен") : QStringLiteral("не годен"));
    }
    QVERIFY(page.Label_Verdict->text().startsWith(QStringLiteral("Не годен")));

    const QStringList reports = Reports(workstation_->DataHome());
    QCOMPARE(reports.size(), 1);
    QCOMPARE(page.ReportPath(), reports.first());
    const QJsonObject fromPage = ReadJson(reports.first());
    QCOMPARE(fromPage.value(QStringLiteral("operator")).toString(), QStringLiteral("Иванов"));

    // vesk-cli at the same points, the references the nominal values.
    QTemporaryDir folder;
    const QString script = folder.filePath(QStringLiteral("refs.txt"));
    QFile refs(script);
    QVERIFY(refs.open(QIODevice::WriteOnly));
    refs.write("500\n1000\n1500\n");
    refs.close();
    const QString cliReport = folder.filePath(QStringLiteral("cli.json"));
    Form1->RS->CloseLink();
    const int exit = RunProgram(
        QStringLiteral(VESK_CLI_PATH),
        {QStringLiteral("verify"), QStringLiteral("--port"), sim.PortName(),
         QStringLiteral("--points"), QStringLiteral("500,1000,1500"), QStringLiteral("--tolerance"),
         QStringLiteral("0.5%"), QStringLiteral("--samples"), QStringLiteral("3"),
         QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--script"), script,
         QStringLiteral("--out"), cliReport});
    QCOMPARE(exit, 1);
    const QJsonArray pagePoints = fromPage.value(QStringLiteral("points")).toArray();
    const QJsonArray cliPoints = ReadJson(cliReport).value(QStringLiteral("points")).toArray();
    QCOMPARE(pagePoints.size(), cliPoints.size());
    for (int i = 0; i < pagePoints.size(); ++i)
        QCOMPARE(Comparable(pagePoints[i].toObject()), Comparable(cliPoints[i].toObject()));

    // "Протокол" writes a new PDF each time beside the report and shows where.
    recorder_->clear();
    page.BitBtn_ProtocolClick();
    page.BitBtn_ProtocolClick();
    const QString stem = reports.first().chopped(int(qstrlen(".json")));
    QVERIFY(QFile::exists(stem + QStringLiteral(".pdf")));
    QCOMPARE(page.ProtocolPath(), stem + QStringLiteral("-2.pdf"));
    QVERIFY(page.Label_ProtocolPath->text().endsWith(page.ProtocolPath()));
    QCOMPARE(recorder_->count(Dialogs::Kind::Information), 2);

    // The coefficients written after the run: the page and the report say it was as found.
    Form1->FrameVesk_Param1->TableWritten();
    QVERIFY(page.Label_TableMark->isVisibleTo(&page));
    QVERIFY(page.Label_Verdict->text().startsWith(QStringLiteral("До подстройки. Не годен")));
    QVERIFY(ReadJson(reports.first()).contains(QStringLiteral("table_written_utc")));

    // The report as a protocol, rendered by vesk-cli without a display.
    const QString pdf = folder.filePath(QStringLiteral("protocol.pdf"));
    QCOMPARE(RunProgram(QStringLiteral(VESK_CLI_PATH),
                        {QStringLiteral("report"), reports.first(), QStringLiteral("-o"), pdf}),
             0);
    QCOMPARE(RunProgram(QStringLiteral(VESK_CLI_PATH),
                        {QStringLiteral("report"), reports.first(), QStringLiteral("-o"), pdf}),
             9);
    QByteArray text;
    if (RunProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}, &text) < 0)
        QSKIP("pdftotext is not installed");
    const QString serial = fromPage.value(QStringLiteral("device"))
                               .toObject()
                               .value(QStringLiteral("serial"))
                               .toVariant()
                               .toString();
    QVERIFY2(text.contains(serial.toUtf8()), text.constData());
}

void TestVerifyPage::startEndsRun() {
    SimProcess sim(kStartPort, {QStringLiteral("--gain"), QString::number(kGain)});
    QVERIFY(Connect(sim));
    StartRun(QStringLiteral("0; 1000"));
    QVERIFY(AcceptWhenAsked());
    TFrameVerify& page = Page();
    TFrameVesk_Param& param = *Form1->FrameVesk_Param1;
    const QString ask = QStringLiteral("Идёт поверка. Прервать?");
    // The second point waits for its reference when "Считать" is pressed: "Нет" keeps the run,
    // and the page keeps its tab meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(page.BitBtn_Accept->isEnabled(), 20000);
    param.Btn_ReadDevParamsClick();
    QCOMPARE(recorder_->texts(), QStringList{ask});
    QVERIFY(page.Running());
    // "Выход" and the window's own close ask the same.
    QVERIFY(!Form1->close());
    QCOMPARE(recorder_->texts(), (QStringList{ask, ask}));
    QVERIFY(page.Running());
    QVERIFY(page.BitBtn_Accept->isEnabled());
    QTabBar* tabs = param.PageControl2->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QCOMPARE(param.PageControl2->currentWidget(), param.TabSheet5);

    // "Старт", answered "Да", ends the run first.
    recorder_->clear();
    recorder_->questionAnswer = true;
    Form1->StartMeasClick();
    QVERIFY(!page.Running());
    QCOMPARE(recorder_->texts(), QStringList{ask});
    QTRY_COMPARE(RequestStep, 1001);

    const QStringList reports = Reports(workstation_->DataHome());
    QCOMPARE(reports.size(), 1);
    const QJsonObject summary =
        ReadJson(reports.first()).value(QStringLiteral("summary")).toObject();
    QCOMPARE(summary.value(QStringLiteral("verdict")).toString(), QStringLiteral("incomplete"));
    QCOMPARE(summary.value(QStringLiteral("incomplete_reason")).toString(),
             QStringLiteral("measurement started"));
    QCOMPARE(summary.value(QStringLiteral("points_measured")).toInt(), 1);
    QCOMPARE(page.TableWidget_Results->rowCount(), 1);
    QCOMPARE(page.Label_Verdict->text(),
             QStringLiteral("Поверка не завершена (прервана: начато измерение): измерено 1 из 2 "
                            "точек"));
    Form1->StopMeasClick();
}

void TestVerifyPage::pointsKeptAcrossTabs() {
    SimProcess sim(kTabsPort, {QStringLiteral("--unit"), QStringLiteral("0")});
    QVERIFY(Connect(sim));
    TFrameVerify& page = Page();
    TFrameVesk_Param& param = *Form1->FrameVesk_Param1;
    page.Edit_Points->setText(QStringLiteral("0; 0,3125; 2,5"));
    QCOMPARE(page.Label_PointsParsed->text(),
             QStringLiteral("Будут поверены точки (3): 0; 0.3125; 2.5 МПа"));
    param.PageControl2->setCurrentWidget(param.TabSheet3);
    param.PageControl2->setCurrentWidget(param.TabSheet5);
    QCOMPARE(page.Edit_Points->text(), QStringLiteral("0; 0,3125; 2,5"));

    // Refused before anything is started, with the way to write it.
    page.Edit_Points->setText(QStringLiteral("0,1000,2000"));
    QVERIFY(page.Label_PointsParsed->text().startsWith(
        QStringLiteral("Неверные точки: «0,1000,2000»")));
    QTest::mouseClick(page.BitBtn_StartVerify, Qt::LeftButton);
    QVERIFY(!page.Running());
    QCOMPARE(recorder_->texts(), QStringList{QStringLiteral(
                                     "Неверные точки: «0,1000,2000». Точки разделяются «;», "
                                     "десятичный знак — «,» или «.», например: «0; 312,5; 625».")});
}

QTEST_MAIN(TestVerifyPage)
#include "tst_verifypage.moc"
