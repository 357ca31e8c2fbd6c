// The calibration frame and its dispatcher rows without a device: reference entry, the measured
// fields, averaging, the calibration chart and the refusals.
#include "BenchCalibration.h"
#include "DecimatedGraph.h"
#include "Dialogs.h"
#include "ElapsedTimeTicker.h"
#include "NumberFormat.h"
#include "Protocol.h"
#include "ReplyDispatcher.h"
#include "SharedState.h"
#include "Unit1.h"
#include "Unitcalib.h"
#include "Unitformatantionwritecalib.h"
#include "Workstation.h"

#include <QDialog>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <memory>

using Samples = QList<float>;

namespace {

// Reaches the frame under test through Form1, so Form1 must point at a live main window; init()
// dereferences it right after building the Workstation.
TFrameCalib& Calib() {
    return *Form1->FrameVesk_Param1->FrameCalib1;
}

// Copies the float's raw bytes and hex-encodes them upper-case, eight digits in host byte order.
// For example, 1.0f on a little-endian host becomes "0000803F".
QByteArray FloatHex(float value) {
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    return QByteArray(reinterpret_cast<const char*>(bytes), 4).toHex().toUpper();
}

// A sampling reply as the device sends it: one reserved byte, then the value.
void Reading(float value) {
    // Set on every call so the reply is handled as a sampling reply, whatever step an earlier
    // reply left behind.
    RequestStep = 312;
    OnDeviceReply(0, kDeviceAddress, 0, ("00" + FloatHex(value)).constData());
}

// Builds the text the window shows for a pressure: four decimals, group separators and the unit
// init() sets. For example, 1234.5 becomes "1<separator>234.5000 кПа".
QString Shown(float value) {
    return FormatFloat(QStringLiteral("#,##0.0000"), value) + QStringLiteral(" кПа");
}

} // namespace

// Each slot gets a fresh Workstation and recorder. The screen DPI is a static, so it is pinned
// once for the whole run.
class TestCalibFrame : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void referenceBounds_data();
    void referenceBounds();
    void keyFilter_data();
    void keyFilter();
    void groupedReading_data();
    void groupedReading();
    void runningMeans_data();
    void runningMeans();
    void readingPayload_data();
    void readingPayload();
    void tuneChart_data();
    void tuneChart();
    void writeRefused_data();
    void writeRefused();
    void sameTableAsCalibrate_data();
    void sameTableAsCalibrate();
    void coefficientRow_data();
    void coefficientRow();

private:
    // Created before the workstation and destroyed after it.
    std::unique_ptr<Dialogs::Recorder> recorder_;
    std::unique_ptr<Workstation> workstation_;
};

void TestCalibFrame::initTestCase() {
    TForm1::ScreenDpi = [] { return 96.0; };
}

// The unit is set here so that every expected reading ends in " кПа".
void TestCalibFrame::init() {
    recorder_ = std::make_unique<Dialogs::Recorder>();
    workstation_ = std::make_unique<Workstation>();
    Form1->FPressureUnit = QStringLiteral("кПа");
}

void TestCalibFrame::cleanup() {
    workstation_.reset();
    recorder_.reset();
}

// With the range 0..100, references are accepted from -5 to 105, and -5.01 or 105.01 fall just
// outside. While the range is still 0..0 only 0 passes. Malformed text is refused with no box at
// all, while blanks around a number are accepted.
void TestCalibFrame::referenceBounds_data() {
    QTest::addColumn<bool>("highPoint");
    QTest::addColumn<float>("rangeHigh");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");

    const QString below = QStringLiteral("Значение эталона меньше минимально допустимого!");
    const QString above = QStringLiteral("Значение эталона больше максимально допустимого!");
    QTest::newRow("low -5") << false << 100.f << "-5" << true << "";
    QTest::newRow("low 105") << false << 100.f << "105" << true << "";
    QTest::newRow("low -5.01") << false << 100.f << "-5.01" << false << below;
    QTest::newRow("low 105.01") << false << 100.f << "105.01" << false << above;
    QTest::newRow("blanks around") << false << 100.f << " 50 " << true << "";
    QTest::newRow("12-5") << false << 100.f << "12-5" << false << "";
    QTest::newRow("nan") << false << 100.f << "nan" << false << "";
    QTest::newRow("0x10") << false << 100.f << "0x10" << false << "";
    QTest::newRow("empty") << false << 100.f << "" << false << "";
    QTest::newRow("range unread, 0") << false << 0.f << "0" << true << "";
    QTest::newRow("range unread, 0.001") << false << 0.f << "0.001" << false << above;
    QTest::newRow("range unread, -0.001") << false << 0.f << "-0.001" << false << below;
    QTest::newRow("high 105") << true << 100.f << "105" << true << "";
    QTest::newRow("high 105.01") << true << 100.f << "105.01" << false << above;
    QTest::newRow("high -5.01") << true << 100.f << "-5.01" << false << below;
    QTest::newRow("high 12-5") << true << 100.f << "12-5" << false << "";
}

// For the high point, the state after an accepted low point is set up first: low values filled,
// Edit_etl_max enabled, step 312 and the reading timer running. Acceptance then shows as the timer
// stopping and RequestStep returning to 0. For the low point, acceptance enables the maximum
// reference, points CalibTargetEdit at the maximum measured field and raises the prompt for
// maximum pressure.
void TestCalibFrame::referenceBounds() {
    QFETCH(bool, highPoint);
    QFETCH(float, rangeHigh);
    QFETCH(QString, reference);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    RangeLow = 0.f;
    RangeHigh = rangeHigh;
    TFrameCalib& calib = Calib();
    calib.Edit_meas_min->setText(Shown(1.f));
    if (highPoint) {
        calib.Edit_etl_min->setText(QStringLiteral("1"));
        calib.Edit_meas_max->setText(Shown(99.f));
        calib.Edit_etl_max->setEnabled(true);
        calib.Edit_etl_max->setText(reference);
        RequestStep = 312;
        calib.Timer_ReadMeas->start();
        calib.BitBtnMaxOKClick();
    } else {
        calib.Edit_etl_min->setText(reference);
        calib.BitBtnMinOKClick();
    }

    QStringList expectedBoxes;
    if (!message.isEmpty())
        expectedBoxes << message;
    if (accepted && !highPoint)
        expectedBoxes << QStringLiteral("Установите в системе максимальное давление");
    // When a bounds error is raised, it is the first box recorded and its kind is Error.
    QCOMPARE(recorder_->texts(), expectedBoxes);
    if (!message.isEmpty())
        QCOMPARE(recorder_->records.first().kind, Dialogs::Kind::Error);

    if (highPoint) {
        QCOMPARE(calib.BitBtn_WriteNewCalib->isEnabled(), accepted);
        QCOMPARE(calib.Edit_etl_max->isEnabled(), !accepted);
        QCOMPARE(calib.Timer_ReadMeas->isActive(), !accepted);
        QCOMPARE(RequestStep, accepted ? 0 : 312);
    } else {
        QCOMPARE(calib.Edit_etl_max->isEnabled(), accepted);
        QCOMPARE(calib.Edit_etl_min->isEnabled(), !accepted);
        QCOMPARE(CalibTargetEdit, accepted ? calib.Edit_meas_max : nullptr);
    }
}

// Comma, slash and question mark each become a decimal point, while letters, blanks and '+' are
// dropped, so "a1 e+2x" leaves "12". Backspace removes the previous character. More than one point
// may be typed, as "-2.5.7" shows.
void TestCalibFrame::keyFilter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");

    QTest::newRow("comma") << "1,5"
                           << "1.5";
    QTest::newRow("slash and question mark") << "-2/5?7"
                                             << "-2.5.7";
    QTest::newRow("letters and blanks dropped") << "a1 e+2x"
                                                << "12";
    QTest::newRow("backspace") << "12\b3"
                               << "13";
}

// Both reference fields must filter alike. Each is enabled first, since a disabled line edit takes
// no typed input.
void TestCalibFrame::keyFilter() {
    QFETCH(QString, typed);
    QFETCH(QString, text);
    TFrameCalib& calib = Calib();
    for (QLineEdit* edit : {calib.Edit_etl_min, calib.Edit_etl_max}) {
        edit->setEnabled(true);
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), text);
    }
    // Typing enables "Принять".
    QVERIFY(calib.BitBtnMinOK->isEnabled());
    QVERIFY(calib.BitBtnMaxOK->isEnabled());
}

// The separator comes from GroupSeparator(), so the expected texts follow the running locale.
// -2500000 needs two separators.
void TestCalibFrame::groupedReading_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("number");

    const QString group = GroupSeparator();
    QTest::newRow("12.5") << 12.5f << "12.5000";
    QTest::newRow("1234.5") << 1234.5f << "1" + group + "234.5000";
    QTest::newRow("-2500000") << -2500000.f << "-2" + group + "500" + group + "000.0000";
}

// One reading updates both the main window's label and the field CalibTargetEdit points at. The
// grouped text must parse back to exactly the same float.
void TestCalibFrame::groupedReading() {
    QFETCH(float, value);
    QFETCH(QString, number);
    TFrameCalib& calib = Calib();
    CalibTargetEdit = calib.Edit_meas_min;
    Reading(value);
    const QString text = number + QStringLiteral(" кПа");
    QCOMPARE(Form1->Label_Meas->text(), text);
    QCOMPARE(calib.Edit_meas_min->text(), text);
    QVERIFY(calib.EditIsFloat(calib.Edit_meas_min));
    QCOMPARE(calib.EditToFloat(calib.Edit_meas_min), value);
}

// With a window of 10, readings 10, 11 and 12 show 10, 10.5 and 11. With a window of 2, the third
// shows (11 + 12) / 2 = 11.5. In the last row the window drops to 9 before the third reading,
// which restarts the mean: 12 alone, then (12 + 14) / 2 = 13.
void TestCalibFrame::runningMeans_data() {
    QTest::addColumn<bool>("averaging");
    QTest::addColumn<int>("count");
    QTest::addColumn<Samples>("readings");
    QTest::addColumn<int>("countChangedBefore"); // index of the reading, -1 for none
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("raw") << false << 10 << Samples{10, 11, 12} << -1
                         << QStringList{"10.0000", "11.0000", "12.0000"};
    QTest::newRow("running means")
        << true << 10 << Samples{10, 11, 12} << -1 << QStringList{"10.0000", "10.5000", "11.0000"};
    QTest::newRow("window 2") << true << 2 << Samples{10, 11, 12} << -1
                              << QStringList{"10.0000", "10.5000", "11.5000"};
    QTest::newRow("count change restarts")
        << true << 10 << Samples{10, 11, 12, 14} << 2
        << QStringList{"10.0000", "10.5000", "12.0000", "13.0000"};
}

// After each reading, the step must still be 312 and no reading may be left outstanding, so
// sampling continues.
void TestCalibFrame::runningMeans() {
    QFETCH(bool, averaging);
    QFETCH(int, count);
    QFETCH(Samples, readings);
    QFETCH(int, countChangedBefore);
    QFETCH(QStringList, shown);
    TFrameCalib& calib = Calib();
    calib.cbApprox->setChecked(averaging);
    calib.CSpinEdit_Appprox->setValue(count);
    CalibTargetEdit = calib.Edit_meas_max;
    for (int i = 0; i < readings.size(); ++i) {
        if (i == countChangedBefore)
            calib.CSpinEdit_Appprox->setValue(count - 1);
        Reading(readings[i]);
        QCOMPARE(calib.Edit_meas_max->text(), shown[i] + QStringLiteral(" кПа"));
    }
    QCOMPARE(RequestStep, 312);
    QVERIFY(!calib.ReadingOutstanding);
}

// The reserved byte must be followed by at least eight hex digits. Digits after the value are
// ignored; short, non-hex or empty payloads are passed over.
void TestCalibFrame::readingPayload_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("shown"); // empty: the reply is passed over

    QTest::newRow("value") << "00" + FloatHex(12.5f) << "12.5000 кПа";
    QTest::newRow("more after the value") << "00" + FloatHex(12.5f) + "FF"
                                          << "12.5000 кПа";
    QTest::newRow("short value") << "00" + FloatHex(12.5f).left(6) << "";
    QTest::newRow("not hexadecimal") << QByteArray("00ZZ004841") << "";
    QTest::newRow("reserved byte only") << QByteArray("00") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

// Stat.count shows whether the value entered the averaging: 1 after a taken reply, 0 when the
// reply is passed over and the field stays empty.
void TestCalibFrame::readingPayload() {
    QFETCH(QByteArray, payload);
    QFETCH(QString, shown);
    TFrameCalib& calib = Calib();
    CalibTargetEdit = calib.Edit_meas_min;
    calib.ReadingOutstanding = true;
    RequestStep = 312;
    OnDeviceReply(0, kDeviceAddress, 0, payload.constData());
    QCOMPARE(calib.Edit_meas_min->text(), shown);
    QCOMPARE(calib.Stat.count, shown.isEmpty() ? 0 : 1);
    // Answered either way: the next tick may ask again.
    QVERIFY(!calib.ReadingOutstanding);
    QCOMPARE(RequestStep, 312);
}

void TestCalibFrame::tuneChart_data() {
    QTest::addColumn<bool>("chartShown");
    QTest::addColumn<bool>("measurementTabInFront");
    QTest::addColumn<int>("points");

    QTest::newRow("shown") << true << false << 91;
    // Hidden only by the tab in front: still drawn.
    QTest::newRow("other tab in front") << true << true << 91;
    QTest::newRow("hidden") << false << false << 0;
}

// Feeds 91 readings. An explicitly hidden chart keeps no points, while one merely behind the front
// tab keeps all 91.
void TestCalibFrame::tuneChart() {
    QFETCH(bool, chartShown);
    QFETCH(bool, measurementTabInFront);
    QFETCH(int, points);
    workstation_->Show();
    Form1->ChartTuneMeas->setVisible(chartShown);
    if (measurementTabInFront)
        Form1->PageControl1->setCurrentWidget(Form1->TabSheet2);
    for (int i = 0; i < 91; ++i)
        Reading(float(i));
    // The cast assumes the chart's first graph was created as a DecimatedGraph.
    const auto* series = static_cast<const DecimatedGraph*>(Form1->ChartTuneMeas->graph(0));
    QCOMPARE(series->PointCount(), points);
    if (points) {
        // The last point's key is 90, one step per reading, and ElapsedTimeTicker labels that key
        // "1.50".
        const double key = (series->data()->constEnd() - 1)->key;
        QCOMPARE(key, 90.0);
        QCOMPARE(ElapsedTimeTicker::Label(qint64(key)), QStringLiteral("1.50"));
    }
}

// Each row must end with the table untouched. "50" and "50.0" count as equal references, since
// they are compared as numbers. In the "infinite gain" row, 3e38 − (−3e38) = 6e38 exceeds the
// float maximum of about 3.4e38. In the last row the data are valid but the confirmation is
// answered НЕТ.
void TestCalibFrame::writeRefused_data() {
    QTest::addColumn<QString>("etlMin");
    QTest::addColumn<QString>("etlMax");
    QTest::addColumn<float>("measMin");
    QTest::addColumn<float>("measMax");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("message");

    QTest::newRow("equal references") << "50"
                                      << "50.0" << 10.f << 90.f << int(QDialog::Accepted)
                                      << "Эталонные значения совпадают: расчёт невозможен.";
    QTest::newRow("equal measured") << "0"
                                    << "100" << 1234.5f << 1234.5f << int(QDialog::Accepted)
                                    << "Измеренные значения совпадают: расчёт невозможен.";
    QTest::newRow("infinite gain") << "0"
                                   << "1e-30" << -3e38f << 3e38f << int(QDialog::Accepted)
                                   << "Коэффициент усиления вычислить невозможно.";
    QTest::newRow("references typed the wrong way round")
        << "100"
        << "0" << 1.f << 101.f << int(QDialog::Accepted)
        << "Эталонные и измеренные значения меняются в противоположных направлениях: расчёт "
           "невозможен.";
    QTest::newRow("answered НЕТ") << "0"
                                  << "100" << 1.f << 101.f << int(QDialog::Rejected) << "";
}

// CalibCoef is filled with 0..59 before the copy is taken, so any write, even of zeros, shows up
// in the memcmp.
void TestCalibFrame::writeRefused() {
    QFETCH(QString, etlMin);
    QFETCH(QString, etlMax);
    QFETCH(float, measMin);
    QFETCH(float, measMax);
    QFETCH(int, answer);
    QFETCH(QString, message);
    TFrameCalib& calib = Calib();
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 6; ++j)
            calib.CalibCoef[i][j] = float(i * 6 + j);
    CalibTable before;
    std::memcpy(before, calib.CalibCoef, sizeof before);
    calib.Edit_etl_min->setText(etlMin);
    calib.Edit_etl_max->setText(etlMax);
    calib.Edit_meas_min->setText(Shown(measMin));
    calib.Edit_meas_max->setText(Shown(measMax));
    calib.BitBtn_WriteNewCalib->setEnabled(true);
    QStringList dialogValues;
    // Reads the four value labels while the confirmation dialog runs, then gives this row's
    // answer.
    recorder_->modalAnswer = [&](QDialog& dialog) {
        auto& form = static_cast<TFormAtantionWriteCalib&>(dialog);
        dialogValues = QStringList{form.Label_MeasMin->text(), form.Label_EtlMin->text(),
                                   form.Label_MeasMax->text(), form.Label_EtlMax->text()};
        return answer;
    };

    calib.BitBtn_WriteNewCalibClick();

    // Measured values are shown reformatted, while references are shown as typed plus the unit.
    QCOMPARE(dialogValues, QStringList({Shown(measMin), etlMin + QStringLiteral(" кПа"),
                                        Shown(measMax), etlMax + QStringLiteral(" кПа")}));
    // The confirmation comes first and any refusal box follows it, so the checks are made after
    // the operator answers.
    QStringList expectedBoxes{QStringLiteral("  Внимание !")};
    if (!message.isEmpty())
        expectedBoxes << message;
    QStringList captions;
    for (const Dialogs::Record& record : recorder_->records)
        captions << (record.kind == Dialogs::Kind::ModalWindow ? record.caption : record.text);
    QCOMPARE(captions, expectedBoxes);
    QVERIFY(std::memcmp(before, calib.CalibCoef, sizeof before) == 0);
    // Step 0 and the unchanged table mean nothing was sent to the device.
    QCOMPARE(RequestStep, 0);
    // Still ready to write, or to cancel.
    QVERIFY(calib.BitBtn_WriteNewCalib->isEnabled());
}

// Each row pairs a unit factor with two references and two means. In the first row, 252.5 and
// 2272.5 are 250 and 2250 times 1.01.
void TestCalibFrame::sameTableAsCalibrate_data() {
    QTest::addColumn<float>("unitFactor");
    QTest::addColumn<float>("E1");
    QTest::addColumn<float>("E2");
    QTest::addColumn<float>("M1");
    QTest::addColumn<float>("M2");

    QTest::newRow("kPa, gain 1 %") << 1.f << 250.f << 2250.f << 252.5f << 2272.5f;
    QTest::newRow("kPa, gain -0.5 %, offset") << 1.f << 250.f << 2250.f << 249.1f << 2239.6f;
    QTest::newRow("MPa") << 1000.f << 0.25f << 2.25f << 0.2550123f << 2.2950456f;
    QTest::newRow("bar, fractions") << 100.f << 2.5f << 22.5f << 2.5123456f << 22.612345f;
    QTest::newRow("negative range") << 1.f << -90.f << -10.f << -90.4321f << -10.0123f;
}

// For the same references and means the window and calibrate compute the same table, bit for
// bit: a table a bench writes is the table the window would have written.
void TestCalibFrame::sameTableAsCalibrate() {
    QFETCH(float, unitFactor);
    QFETCH(float, E1);
    QFETCH(float, E2);
    QFETCH(float, M1);
    QFETCH(float, M2);
    TFrameCalib& calib = Calib();
    // Every cell holds a distinct non-zero fraction k/7, so a row that is left unchanged or scaled
    // wrongly differs from the recomputed one.
    CoefTable asFound{};
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 6; ++j)
            asFound[i][j] = float(i * 6 + j + 1) / 7.f;
    // The frame starts from the same table that ComputeAdjustment is given.
    CoefTableTo(asFound, calib.CalibCoef);
    // The frame reads the unit factor from this global, while ComputeAdjustment takes it as an
    // argument, so the two must match.
    CurrentUnitFactor = unitFactor;

    QCOMPARE(calib.CalcNewCalib(E1, E2, M1, M2), 0);
    CoefTable fromCalibrate{};
    float gain = 0, offset = 0;
    QCOMPARE(ComputeAdjustment(asFound, unitFactor, E1, E2, M1, M2, &fromCalibrate, &gain, &offset),
             CalibPair::Ok);

    // -1 means no row differs. SameTable then confirms the table really changed, so two unchanged
    // copies cannot pass.
    QCOMPARE(FirstDifferentRow(CoefTableFrom(calib.CalibCoef), fromCalibrate), -1);
    QVERIFY(!SameTable(asFound, fromCalibrate));
    QCOMPARE(gain, calib.Gain);
    QCOMPARE(offset, calib.Offset);
}

// A row is six floats, exactly 48 hex digits, in either case. 46 or 50 digits, or a 'G' at index
// 10, are refused.
void TestCalibFrame::coefficientRow_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("taken");

    const QByteArray row = FloatHex(1.f) + FloatHex(-2.5f) + FloatHex(0.f) + FloatHex(1e-7f) +
                           FloatHex(3e6f) + FloatHex(7.f);
    QTest::newRow("48 digits") << row << true;
    QTest::newRow("lower-case digits") << row.toLower() << true;
    QTest::newRow("46 digits") << row.left(46) << false;
    QTest::newRow("50 digits") << row + "00" << false;
    QTest::newRow("not a digit") << QByteArray(row).replace(10, 1, "G") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

// At step 305 a taken reply fills row 3 and advances to step 306. A refused one raises the
// no-reply box once, leaves row 3 at zero and sets the step to 0.
void TestCalibFrame::coefficientRow() {
    QFETCH(QByteArray, payload);
    QFETCH(bool, taken);
    TFrameCalib& calib = Calib();
    RequestStep = 305;
    OnDeviceReply(0, kDeviceAddress, 0, payload.constData());
    const QString noReply = QStringLiteral("Прибор не отвечает!");
    QCOMPARE(recorder_->count(noReply), taken ? 0 : 1);
    if (taken) {
        const float expected[6] = {1.f, -2.5f, 0.f, 1e-7f, 3e6f, 7.f};
        for (int j = 0; j < 6; ++j)
            QCOMPARE(calib.CalibCoef[3][j], expected[j]);
        QCOMPARE(RequestStep, 306);
    } else {
        for (float value : calib.CalibCoef[3])
            QCOMPARE(value, 0.f);
        QCOMPARE(RequestStep, 0);
    }
}

QTEST_MAIN(TestCalibFrame)
#include "tst_calibframe.moc"
