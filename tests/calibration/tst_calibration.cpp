// Two-point calibrations of vesk-sim from the calibration frame: the whole run with the table it
// writes and what the device reads afterwards, cancelling, and the failures on the line.
#include "CalibrationRecord.h"
#include "Dialogs.h"
#include "Frame_RS232.h"
#include "NumberFormat.h"
#include "Protocol.h"
#include "SharedState.h"
#include "SimProcess.h"
#include "TVaComm.h"
#include "Unit1.h"
#include "Unitcalib.h"
#include "Unitformatantionwritecalib.h"
#include "Workstation.h"

#include <QDialog>
#include <QTest>
#include <QTimer>

#include <array>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Drives two-point calibrations of the vesk-sim simulator through the calibration frame and checks
// both the screen and the simulator's own state. Each test starts a SimProcess on its own port
// constant, links to it with Connect, then presses the frame's buttons in the order an operator
// would and waits on the shared RequestStep counter. The Dialogs::Recorder in recorder_ intercepts
// every message box and modal dialog, so tests count boxes and answer dialogs through its hooks.
// Results are checked against sim.Dump(), the logged request bodies and the CalibrationRecord the
// Workstation keeps.
constexpr int kFullPort = 170;
constexpr int kCancelPort = 171;
constexpr int kFailurePort = 172;
constexpr int kAbandonPort = 173;
constexpr int kFocusPort = 174;

// The simulator's buzzer threshold when it starts.
constexpr int kBuzzer = 100;

// The four box texts are matched exactly against what the recorder logs: the instructions for the
// minimum and maximum points, the success box and the no-reply report.
const QString kMinBox = QStringLiteral("Установите в системе минимальное давление");
const QString kMaxBox = QStringLiteral("Установите в системе максимальное давление");
const QString kDoneBox = QStringLiteral("Подстройка успешно завершена.");
const QString kNoReply = QStringLiteral("Прибор не отвечает!");

// Always the calibration frame inside the parameter frame of Form1, so it is only valid while
// Form1 exists, that is, after init() has built the Workstation.
TFrameCalib& Calib() {
    return *Form1->FrameVesk_Param1->FrameCalib1;
}

// Request bodies as the tests expect them in the simulator's log, built by the same
// ReadBody/WriteBody helpers and compared as strings.
QString Read(int parameter) {
    return QString::fromStdString(ReadBody(parameter));
}

QString Write(int parameter, const QByteArray& hex) {
    return QString::fromStdString(WriteBody(parameter, hex.constData()));
}

// Raw bytes of six floats in the machine's byte order, 24 bytes giving 48 uppercase hex digits,
// the form a row write carries.
QByteArray RowHex(const float (&row)[6]) {
    QByteArray bytes(sizeof row, '\0');
    std::memcpy(bytes.data(), row, sizeof row);
    return bytes.toHex().toUpper();
}

// The text a measured field shows for the device's present reading.
QString Shown(SimProcess& sim) {
    // The simulator's present reading, formatted with the frame's pattern and unit, so
    // QTRY_COMPARE can wait for the field to show exactly this text.
    const float reading = float(sim.Dump().value(QStringLiteral("reading")).toDouble());
    return FormatFloat(QStringLiteral("#,##0.0000"), reading) + QLatin1Char(' ') +
           Form1->FPressureUnit;
}

// The number such a text shows, read independently of the frame.
float NumberOf(const QString& shown) {
    // Keeps only the text before the first space, which drops the unit, then strips the group
    // separator and parses in the C locale. If GroupSeparator() were ',', "2,000.0000" would
    // become "2000.0000" and give 2000.
    QString number = shown.section(QLatin1Char(' '), 0, 0);
    number.remove(GroupSeparator());
    return QLocale::c().toFloat(number);
}

} // namespace

// Each slot runs against a fresh simulator and a fresh Workstation; the data-driven slots run once
// per row.
class TestCalibration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fullCalibration_data();
    void fullCalibration();
    void cancel_data();
    void cancel();
    void samplingFailure_data();
    void samplingFailure();
    void coefficientReadAbandoned_data();
    void coefficientReadAbandoned();
    void focusAtMinimumPoint_data();
    void focusAtMinimumPoint();
    void recordRefused();

private:
    // "Проверить связь" and the read that follows it, then the calibration page.
    bool Connect(SimProcess& sim);
    // The link check until the read has put this buzzer threshold on the settings page.
    bool CheckLink(int buzzer);
    // "Начать подстройку" until the first reading of P min is shown.
    bool StartCalibration();
    // Asserts the frame's resting state after a calibration has ended, whether by writing or by
    // cancelling.
    void ExpectIdleFrame();

    // Created before the Workstation and destroyed after it, so every box shown while the
    // Workstation lives is recorded.
    std::unique_ptr<Dialogs::Recorder> recorder_;
    std::unique_ptr<Workstation> workstation_;
};

// Without the simulator's path the whole case is skipped; otherwise ScreenDpi returns a fixed 96,
// whatever the display is.
void TestCalibration::initTestCase() {
#ifndef VESK_SIM_PATH
    QSKIP("vesk-sim is not built");
#endif
    TForm1::ScreenDpi = [] { return 96.0; };
}

void TestCalibration::init() {
    recorder_ = std::make_unique<Dialogs::Recorder>();
    workstation_ = std::make_unique<Workstation>();
}

void TestCalibration::cleanup() {
    // Torn down in the reverse of init()'s order.
    workstation_.reset();
    recorder_.reset();
}

bool TestCalibration::Connect(SimProcess& sim) {
    // A simulator that fails to start ends the connection at once and the test's QVERIFY fails.
    if (!sim.Start())
        return false;
    workstation_->Show();
    workstation_->SelectPort(sim.PortName());
    // The simulator starts with the buzzer threshold at kBuzzer, so the read after the link check
    // must show that value.
    if (!CheckLink(kBuzzer))
        return false;
    TFrameVesk_Param& param = *Form1->FrameVesk_Param1;
    // Brings the calibration page to the front; the return value only says whether the frame
    // became visible.
    param.PageControl2->setCurrentWidget(param.TabSheet4);
    // Clears the boxes from the link check, so later counts and text lists start with the
    // calibration.
    recorder_->clear();
    return param.FrameCalib1->isVisible();
}

bool TestCalibration::CheckLink(int buzzer) {
    TFrameVesk_Param& param = *Form1->FrameVesk_Param1;
    // Boxes of this text already counted before the click, so a success box left over from an
    // earlier check cannot satisfy the wait.
    const int boxes = recorder_->count(QStringLiteral("Связь с прибором установлена!"));
    param.BitBtn1Click();
    // The read that follows ends with the buzzer threshold.
    return QTest::qWaitFor(
        [&] {
            // Finished only when all four hold: a new success box, the chain back at step 0, the
            // spin box showing the expected threshold, and the page visible. The limit is 10
            // seconds.
            return recorder_->count(QStringLiteral("Связь с прибором установлена!")) > boxes &&
                   RequestStep == 0 && param.CSpin_VPI->value() == buzzer &&
                   param.PageControl2->isVisible();
        },
        10000);
}

bool TestCalibration::StartCalibration() {
    // The chain is given up to 20 seconds to reach step 312; after that the first reading has 5
    // more seconds to fill the minimum field.
    Calib().ButtonReadABCClick();
    if (!QTest::qWaitFor([] { return RequestStep == 312; }, 20000))
        return false;
    return QTest::qWaitFor([] { return !Calib().Edit_meas_min->text().isEmpty(); }, 5000);
}

void TestCalibration::ExpectIdleFrame() {
    const TFrameCalib& calib = Calib();
    // The asynchronous parts are retried until they settle; the checks after them run once, on the
    // settled frame.
    QTRY_COMPARE(RequestStep, 0);
    QTRY_VERIFY(calib.ButtonReadABC->isEnabled());
    QVERIFY(!calib.BitBtn_Cancel->isEnabled());
    QVERIFY(!calib.BitBtn_WriteNewCalib->isEnabled());
    QVERIFY(!calib.BitBtnMinOK->isEnabled());
    QVERIFY(!calib.BitBtnMaxOK->isEnabled());
    QVERIFY(!calib.Edit_etl_min->isEnabled());
    QVERIFY(!calib.Edit_etl_max->isEnabled());
    for (const QLineEdit* edit :
         {calib.Edit_meas_min, calib.Edit_etl_min, calib.Edit_meas_max, calib.Edit_etl_max})
        QCOMPARE(edit->text(), QString());
    QVERIFY(!calib.Timer_ReadMeas->isActive());
    QVERIFY(Form1->ChartTuneMeas->isHidden());
    QVERIFY(Form1->ButtonClearGrTune->isHidden());
    QCOMPARE(Form1->FrameVesk_Param1->CSpin_VPI->value(), kBuzzer);
    // The port is closed at the end, also retried, since closing may follow the last reply.
    QTRY_VERIFY(!Form1->RS->VaComm1->Active());
}

void TestCalibration::fullCalibration_data() {
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("lowKpa");
    QTest::addColumn<double>("highKpa");
    QTest::addColumn<QString>("typedLow"); // as the operator types it
    QTest::addColumn<QString>("typedHigh");

    // Both rows use the same pressures in kPa but different units, and the reference values are
    // typed in that unit with a comma decimal where the operator would type one.
    QTest::newRow("кПа") << 1 << 100.0 << 2000.0 << "100"
                         << "2000,0";
    QTest::newRow("бар") << 6 << 100.0 << 2000.0 << "1,0"
                         << "20";
}

void TestCalibration::fullCalibration() {
    QFETCH(int, unit);
    QFETCH(double, lowKpa);
    QFETCH(double, highKpa);
    QFETCH(QString, typedLow);
    QFETCH(QString, typedHigh);
    SimProcess sim(kFullPort,
                   {QStringLiteral("--gain"), QStringLiteral("0.02"), QStringLiteral("--offset"),
                    QStringLiteral("1.5"), QStringLiteral("--unit"), QString::number(unit),
                    QStringLiteral("--pressure"), QString::number(lowKpa)});
    QVERIFY(Connect(sim));
    TFrameCalib& calib = Calib();
    // Coefficient table before calibrating; the expected table and the record's as-found table
    // both derive from it.
    const CoefTable before = SimProcess::TableOf(sim.Dump());
    // Requests already logged by the link check are skipped from here on.
    const int logStart = int(sim.Requests().size());
    // When the maximum-point instruction is shown, the simulator's pressure moves to the high
    // value, so the second reading differs from the first.
    recorder_->whileShown = [&](const Dialogs::Record& record) {
        if (record.text == kMaxBox)
            sim.Command("pressure " + QByteArray::number(highKpa));
    };

    QVERIFY(StartCalibration());
    const QString shownLow = Shown(sim);
    QTRY_COMPARE(calib.Edit_meas_min->text(), shownLow);
    QTest::keyClicks(calib.Edit_etl_min, typedLow);
    calib.BitBtnMinOKClick();
    // Accepting the minimum point has raised exactly two boxes so far, in this order.
    QCOMPARE(recorder_->texts(), QStringList({kMinBox, kMaxBox}));
    const QString shownHigh = Shown(sim);
    QTRY_COMPARE(calib.Edit_meas_max->text(), shownHigh);
    // The low point keeps what it showed when it was accepted.
    QCOMPARE(calib.Edit_meas_min->text(), shownLow);
    QTest::keyClicks(calib.Edit_etl_max, typedHigh);
    calib.BitBtnMaxOKClick();
    QCOMPARE(RequestStep, 0);
    QVERIFY(!calib.Timer_ReadMeas->isActive());
    QVERIFY(calib.BitBtn_WriteNewCalib->isEnabled());

    QStringList dialogValues;
    // Answers the confirmation dialog by accepting it, after copying its four labels for the check
    // below.
    recorder_->modalAnswer = [&](QDialog& dialog) {
        auto& form = static_cast<TFormAtantionWriteCalib&>(dialog);
        dialogValues = QStringList{form.Label_MeasMin->text(), form.Label_EtlMin->text(),
                                   form.Label_MeasMax->text(), form.Label_EtlMax->text()};
        return int(QDialog::Accepted);
    };
    // The references are read back from the fields rather than from the typed strings, so later
    // checks use what the fields held at the write.
    const QString E1 = calib.Edit_etl_min->text(), E2 = calib.Edit_etl_max->text();
    calib.BitBtn_WriteNewCalibClick();
    QTRY_COMPARE_WITH_TIMEOUT(recorder_->count(kDoneBox), 1, 10000);
    const QString unitName = QLatin1Char(' ') + Form1->FPressureUnit;
    // Measured labels show the exact text of the fields; reference labels are the field text plus
    // a space and the unit.
    QCOMPARE(dialogValues, QStringList({shownLow, E1 + unitName, shownHigh, E2 + unitName}));
    QCOMPARE(recorder_->count(Dialogs::Kind::Error), 0);
    QCOMPARE(recorder_->count(Dialogs::Kind::Plain), 0);
    ExpectIdleFrame();

    // The table the two-point formula gives, worked out here from the numbers shown.
    const float K = PressureUnitFactors[std::size_t(unit)];
    // All four values are converted with the unit's factor K first. Taking K as 1 for the trace,
    // with e1=100, e2=2000, m1=110, m2=2010: S=(2010-110)/(2000-100)=1 and O=100-110/1=-10.
    const float e1 = K * E1.toFloat(), e2 = K * E2.toFloat();
    const float m1 = K * NumberOf(shownLow), m2 = K * NumberOf(shownHigh);
    // Differences and the quotient are formed in long double and rounded to float once, so the
    // expected coefficients carry a single rounding.
    const float S = float(((long double)m2 - m1) / ((long double)e2 - e1));
    const float O = float((long double)e1 - (long double)m1 / S);
    CoefTable expected = before;
    // Only rows 0..8 and columns 0..4 are scaled by 1/S; row 9 and column 5 keep the values read
    // before.
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 5; ++j)
            expected[i][j] = expected[i][j] / S;
    // The offset goes into the first coefficient alone.
    expected[0][0] = expected[0][0] + O;

    const QJsonObject after = sim.Dump();
    QCOMPARE(SimProcess::TableOf(after), expected);
    // Exactly one commit, so the table was written and committed a single time.
    QCOMPARE(after.value(QStringLiteral("commits")).toInt(), 1);
    // The record holds the way back: the table before, and the one the device holds now.
    CalibrationRecord record;
    QVERIFY(workstation_->OnlyRecord(&record));
    QCOMPARE(record.outcome, RecordOutcome::Written);
    QCOMPARE(record.asFound, before);
    QCOMPARE(record.asLeft, SimProcess::TableOf(after));
    QCOMPARE(record.E1, E1);
    QCOMPARE(record.M2, shownHigh);
    QCOMPARE(after.value(QStringLiteral("pending")).toBool(), false);
    QCOMPARE(after.value(QStringLiteral("buzzer")).toInt(), kBuzzer);

    // The requests: access, buzzer off, rows 0..9, readings; then the write, commit, buzzer back.
    const QStringList bodies = RequestBodies(sim.Requests().mid(logStart));
    // Before the samples: the access write, the buzzer set to "00", then one read per row 0..9.
    QStringList reading{Write(PAR_ACCESS, kAccessCode), Write(PAR_BUZZER, "00")};
    for (int row = 0; row < 10; ++row)
        reading << Read(PAR_CALIB_ROW0 + row);
    // After the samples: the preparation write, access again, the ten rows as RowHex of the
    // expected table, the commit, and the buzzer set to "64", which as a hex byte is 100, kBuzzer.
    QStringList writing{Write(PAR_CALIB_PREP, "0E"), Write(PAR_ACCESS, kAccessCode)};
    for (int row = 0; row < 10; ++row) {
        float values[6];
        std::copy(expected[row].begin(), expected[row].end(), values);
        writing << Write(PAR_CALIB_ROW0 + row, RowHex(values));
    }
    writing << QString::fromLatin1(kCommitBody) << Write(PAR_BUZZER, "64");
    // At least two sample reads must lie between the two fixed sequences; on failure all bodies
    // are printed.
    QVERIFY2(bodies.size() >= reading.size() + 2 + writing.size(), qPrintable(bodies.join(' ')));
    QCOMPARE(bodies.mid(0, reading.size()), reading);
    QCOMPARE(bodies.mid(bodies.size() - writing.size()), writing);
    const QStringList samples =
        bodies.mid(reading.size(), bodies.size() - reading.size() - writing.size());
    // Everything between the two sequences must be a value read; how many there are depends on
    // timing and is not checked.
    QCOMPARE(samples, QStringList(samples.size(), Read(PAR_VALUE)));

    // The device now reads the reference values, to its own decimals.
    for (const auto& [kpa, reference] : {std::pair{lowKpa, E1}, std::pair{highKpa, E2}}) {
        sim.Command("pressure " + QByteArray::number(kpa));
        Form1->StartMeasClick();
        QTRY_COMPARE(Form1->Label_Meas->text(),
                     QString::number(reference.toDouble(), 'f', 3) + unitName);
        Form1->StopMeasClick();
    }
}

void TestCalibration::cancel_data() {
    // Number of points accepted before "Отмена" is pressed: 0, 1 or 2.
    QTest::addColumn<int>("acceptedPoints");

    QTest::newRow("taking P min") << 0;
    QTest::newRow("taking P max") << 1;
    QTest::newRow("ready to write") << 2;
}

void TestCalibration::cancel() {
    QFETCH(int, acceptedPoints);
    SimProcess sim(kCancelPort, {QStringLiteral("--gain"), QStringLiteral("0.02"),
                                 QStringLiteral("--pressure"), QStringLiteral("100")});
    QVERIFY(Connect(sim));
    TFrameCalib& calib = Calib();
    const QJsonObject before = sim.Dump();
    QVERIFY(StartCalibration());
    // Starting the calibration has already set the device's buzzer threshold to 0.
    QCOMPARE(sim.Dump().value(QStringLiteral("buzzer")).toInt(), 0);
    if (acceptedPoints >= 1) {
        calib.Edit_etl_min->setText(QStringLiteral("100"));
        calib.BitBtnMinOKClick();
        QTRY_VERIFY(!calib.Edit_meas_max->text().isEmpty());
    }
    if (acceptedPoints >= 2) {
        calib.Edit_etl_max->setText(QStringLiteral("200"));
        calib.BitBtnMaxOKClick();
        QVERIFY(calib.BitBtn_WriteNewCalib->isEnabled());
    }

    // Only requests sent after the press are checked below.
    const int logStart = int(sim.Requests().size());
    calib.BitBtn_CancelClick();
    ExpectIdleFrame();
    QCOMPARE(recorder_->count(Dialogs::Kind::Error), 0);

    const QJsonObject after = sim.Dump();
    // A cancel at any stage leaves the table unchanged, with no commit, nothing pending and the
    // threshold back at kBuzzer.
    QCOMPARE(SimProcess::TableOf(after), SimProcess::TableOf(before));
    QCOMPARE(after.value(QStringLiteral("commits")).toInt(), 0);
    QCOMPARE(after.value(QStringLiteral("pending")).toBool(), false);
    QCOMPARE(after.value(QStringLiteral("buzzer")).toInt(), kBuzzer);
    // A reading may still have been on its way when "Отмена" was pressed.
    QStringList bodies = RequestBodies(sim.Requests().mid(logStart));
    // Stray value reads are dropped; the one remaining request must be the threshold write.
    bodies.removeAll(Read(PAR_VALUE));
    QCOMPARE(bodies, QStringList{Write(PAR_BUZZER, "64")});
}

void TestCalibration::samplingFailure_data() {
    QTest::addColumn<bool>("minAccepted");
    QTest::addColumn<QByteArray>("fault");  // a simulator command, or none
    QTest::addColumn<QString>("message");   // the report of the fault
    QTest::addColumn<QString>("takenOver"); // the chain the operator starts instead, or none
    // The message expected when the device answers with an error status.
    const QString status = QString::fromUtf8(StatusText(EPERM_));

    // The first three rows break the link with a simulator command; the last two send no command,
    // and the operator starts another chain instead.
    QTest::newRow("no reply at P min") << false << QByteArray("silent on") << kNoReply << "";
    QTest::newRow("error status at P min") << false << QByteArray("status 4") << status << "";
    QTest::newRow("no reply at P max") << true << QByteArray("silent on") << kNoReply << "";
    QTest::newRow("Проверить связь at P max") << true << QByteArray() << ""
                                              << "link check";
    QTest::newRow("Старт at P max") << true << QByteArray() << ""
                                    << "measurement";
}

void TestCalibration::samplingFailure() {
    QFETCH(bool, minAccepted);
    QFETCH(QByteArray, fault);
    QFETCH(QString, message);
    QFETCH(QString, takenOver);
    SimProcess sim(kFailurePort, {QStringLiteral("--pressure"), QStringLiteral("100")});
    QVERIFY(Connect(sim));
    TFrameCalib& calib = Calib();
    QVERIFY(StartCalibration());
    if (minAccepted) {
        calib.Edit_etl_min->setText(QStringLiteral("100"));
        calib.BitBtnMinOKClick();
        QTRY_VERIFY(!calib.Edit_meas_max->text().isEmpty());
    }

    if (!fault.isEmpty()) {
        sim.Command(fault);
        // The report has up to 10 seconds to appear, exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(recorder_->count(message), 1, 10000);
        QVERIFY(!calib.Timer_ReadMeas->isActive());
        QVERIFY(Form1->FrameVesk_Param1->PageControl2->isHidden());
        // No readings go out behind the report, so nothing hides a dead device.
        const int sent = int(sim.Requests().size());
        // Nothing may be sent for 2.5 seconds after the report.
        QTest::qWait(2500);
        QCOMPARE(int(sim.Requests().size()), sent);
        // The report is the one box after the instructions to set the pressures.
        QCOMPARE(recorder_->records.size(), minAccepted ? 3 : 2);
        sim.Command("silent off");
        // The device is back and read again, with the buzzer threshold at the calibration's 0.
        QVERIFY(CheckLink(0));
    } else if (takenOver == "link check") {
        QVERIFY(CheckLink(0));
    } else {
        Form1->StartMeasClick();
        // Pressing "Старт" moves the chain to step 1001, so the calibration's sampling has been
        // displaced.
        QTRY_COMPARE(RequestStep, 1001);
        Form1->StopMeasClick();
    }

    // The measured value that stayed in the field is no longer the device's: no point can be
    // accepted and nothing written, whatever is typed.
    QVERIFY(!calib.Timer_ReadMeas->isActive());
    // A reference is typed and the maximum point pressed anyway, and still every point control
    // must stay disabled.
    calib.Edit_etl_max->setText(QStringLiteral("100"));
    calib.BitBtnMaxOKClick();
    for (const QWidget* control :
         {static_cast<QWidget*>(calib.Edit_etl_min), static_cast<QWidget*>(calib.Edit_etl_max),
          static_cast<QWidget*>(calib.BitBtnMinOK), static_cast<QWidget*>(calib.BitBtnMaxOK),
          static_cast<QWidget*>(calib.BitBtn_WriteNewCalib)})
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));

    // "Отмена" is the way on: it restores the threshold and ends the calibration.
    QVERIFY(calib.BitBtn_Cancel->isEnabled());
    // The calibration cannot be started again until it is cancelled.
    QVERIFY(!calib.ButtonReadABC->isEnabled());
    calib.BitBtn_CancelClick();
    ExpectIdleFrame();
    const QJsonObject after = sim.Dump();
    QCOMPARE(after.value(QStringLiteral("buzzer")).toInt(), kBuzzer);
    QCOMPARE(after.value(QStringLiteral("commits")).toInt(), 0);
}

void TestCalibration::coefficientReadAbandoned_data() {
    QTest::addColumn<QByteArray>("command");

    // The request is sent again and only that is answered.
    QTest::newRow("dropped request") << QByteArray("drop 1");
    // The reply comes after the request was sent again, and the repeat is answered too.
    QTest::newRow("late reply") << QByteArray("delay 1100");
}

void TestCalibration::coefficientReadAbandoned() {
    QFETCH(QByteArray, command);
    SimProcess sim(kAbandonPort);
    QVERIFY(Connect(sim));
    TFrameCalib& calib = Calib();
    const QJsonObject before = sim.Dump();
    const int logStart = int(sim.Requests().size());
    // Slow enough replies to act in the middle of the table.
    sim.Command("delay 150");
    calib.ButtonReadABCClick();
    // The fault is injected once the chain has reached step 304 or later, that is, in the middle
    // of the row reads.
    QTRY_VERIFY(RequestStep >= 304);
    sim.Command(command);
    // Either fault ends in one no-reply box within 10 seconds, with the chain at step 0 and
    // sampling stopped.
    QTRY_COMPARE_WITH_TIMEOUT(recorder_->count(kNoReply), 1, 10000);
    QCOMPARE(RequestStep, 0);
    QVERIFY(!calib.Timer_ReadMeas->isActive());
    // Whatever still arrives changes nothing and sends nothing.
    QTest::qWait(1500);
    QCOMPARE(recorder_->records.size(), 1);

    const QStringList bodies = RequestBodies(sim.Requests().mid(logStart));
    // The first two bodies are skipped; every later one must begin with the prefix "37;0000", and
    // no value read was ever sent.
    for (const QString& body : bodies.mid(2))
        QVERIFY2(body.startsWith(QStringLiteral("37;0000")), qPrintable(body));
    QVERIFY(!bodies.contains(Read(PAR_VALUE)));
    const QJsonObject after = sim.Dump();
    QCOMPARE(SimProcess::TableOf(after), SimProcess::TableOf(before));
    QCOMPARE(after.value(QStringLiteral("commits")).toInt(), 0);
    QCOMPARE(after.value(QStringLiteral("pending")).toBool(), false);
    // "Отмена" stays available after the abandoned read.
    QVERIFY(calib.BitBtn_Cancel->isEnabled());
}

void TestCalibration::focusAtMinimumPoint_data() {
    QTest::addColumn<bool>("measurementTabInFront");

    QTest::newRow("calibration page showing") << false;
    QTest::newRow("measurement tab in front") << true;
}

void TestCalibration::focusAtMinimumPoint() {
    QFETCH(bool, measurementTabInFront);
    SimProcess sim(kFocusPort);
    QVERIFY(Connect(sim));
    TFrameCalib& calib = Calib();
    // The focus is put somewhere else first, so the check below shows whether the step moved it.
    Form1->FrameVesk_Param1->ComboBox_Port->setFocus();
    calib.ButtonReadABCClick();
    if (measurementTabInFront)
        Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    QTRY_COMPARE(RequestStep, 312);

    QCOMPARE(recorder_->texts(), QStringList{kMinBox});
    // The field the main window gives the focus to whenever it is active.
    QCOMPARE(Form1->focusWidget() == calib.Edit_etl_min, !measurementTabInFront);
    // The rest of the step ran either way.
    QVERIFY(calib.Edit_etl_min->isEnabled());
    QVERIFY(!Form1->ChartTuneMeas->isHidden());
    // The shared target for readings is the minimum measured field, and the reading timer runs in
    // both cases.
    QCOMPARE(CalibTargetEdit, calib.Edit_meas_min);
    QVERIFY(calib.Timer_ReadMeas->isActive());
    QTRY_VERIFY(!calib.Edit_meas_min->text().isEmpty());
}

void TestCalibration::recordRefused() {
    // Runs a short calibration on the same port number as fullCalibration, from 100 to 1000 in the
    // simulator's default unit.
    SimProcess sim(kFullPort, {QStringLiteral("--gain"), QStringLiteral("0.02"),
                               QStringLiteral("--pressure"), QStringLiteral("100")});
    QVERIFY(Connect(sim));
    TFrameCalib& calib = Calib();
    const CoefTable before = SimProcess::TableOf(sim.Dump());
    QVERIFY(StartCalibration());
    calib.Edit_etl_min->setText(QStringLiteral("100"));
    calib.BitBtnMinOKClick();
    sim.Command("pressure 1000");
    QTRY_COMPARE(calib.Edit_meas_max->text(), Shown(sim));
    calib.Edit_etl_max->setText(QStringLiteral("1000"));
    calib.BitBtnMaxOKClick();
    QVERIFY(calib.BitBtn_WriteNewCalib->isEnabled());
    recorder_->modalAnswer = [](QDialog&) { return int(QDialog::Accepted); };

    // Where the records go is taken by a file: no record can be written.
    const QString blocked = workstation_->DataHome() + QStringLiteral("/vesk/calibrations");
    // An ordinary file at the records folder's path makes creating that folder impossible.
    QVERIFY(QDir().mkpath(workstation_->DataHome() + QStringLiteral("/vesk")));
    QFile blocker(blocked);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const int logStart = int(sim.Requests().size());
    recorder_->clear();
    calib.BitBtn_WriteNewCalibClick();
    // A failed record raises one error box naming the blocked path, sends nothing to the device
    // within 500 ms and leaves the write button enabled.
    QCOMPARE(recorder_->count(Dialogs::Kind::Error), 1);
    QVERIFY2(recorder_->records.last().text.contains(blocked),
             qPrintable(recorder_->texts().join('|')));
    QTest::qWait(500);
    QCOMPARE(sim.Requests().size(), logStart);
    QCOMPARE(RequestStep, 0);
    QVERIFY(calib.BitBtn_WriteNewCalib->isEnabled());

    // Once the folder can be made, the same confirmation writes the same table, corrected once.
    QVERIFY(blocker.remove());
    calib.BitBtn_WriteNewCalibClick();
    QTRY_COMPARE_WITH_TIMEOUT(recorder_->count(kDoneBox), 1, 10000);
    CalibrationRecord record;
    QVERIFY(workstation_->OnlyRecord(&record));
    QCOMPARE(record.outcome, RecordOutcome::Written);
    QCOMPARE(record.asFound, before);
    QCOMPARE(record.asLeft, SimProcess::TableOf(sim.Dump()));
    // The as-left table must differ from the one found, which shows the correction was really
    // applied.
    QVERIFY(record.asLeft != before);
}

QTEST_MAIN(TestCalibration)
#include "tst_calibration.moc"
