// The workstation's chains against vesk-sim with one fault on the line or in the device each:
// what the window shows is what the device holds, nothing is written that the operator did not
// confirm, a failure is reported once, and the next link check runs clean.
#include "CalibrationRecord.h"
#include "Dialogs.h"
#include "Frame_RS232.h"
#include "Frame_graph.h"
#include "NumberFormat.h"
#include "Protocol.h"
#include "SharedState.h"
#include "SimProcess.h"
#include "TVaComm.h"
#include "Unit1.h"
#include "Unitcalib.h"
#include "Unitprogress.h"
#include "Workstation.h"

#include <QDialog>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The sim's COM number and its starting pressure; the starting pressure is also the first
// reference typed, and the second point uses twenty times it.
constexpr int kPort = 130;
constexpr double kPressure = 100.0;
// Texts of the boxes the recorder counts; each must match the program's message exactly.
const QString kNoReply = QStringLiteral("Прибор не отвечает!");
const QString kLinkOk = QStringLiteral("Связь с прибором установлена!");
const QString kDone = QStringLiteral("Подстройка успешно завершена.");
const QString kMaxBox = QStringLiteral("Установите в системе максимальное давление");

enum class Chain {
    LinkCheck,
    SettingsWrite,
    Measurement,
    CoefficientRead,
    Sampling,
    CalibrationWrite
};
// NoReply expects the no-reply box, and Status expects the box StatusText gives for ERANGE_.
enum class Outcome { Ok, NoReply, Status };
// The operator starts a chain again while a request of the running one is on the line.
enum class Restart { ReadTwice, WriteDuringRead, LinkCheckDuringMeasurement, CancelDuringSampling };

TFrameVesk_Param& Param() {
    return *Form1->FrameVesk_Param1;
}

TFrameCalib& Calib() {
    return *Param().FrameCalib1;
}

// The parameters a chain may write: what its own steps write and what the operator confirmed.
QSet<int> AllowedWrites(Chain chain) {
    // Callers test that the parameters written form a subset of this set; the measurement chain
    // may write nothing at all.
    switch (chain) {
    case Chain::LinkCheck:
        return {PAR_ACCESS};
    case Chain::SettingsWrite:
        return {PAR_ACCESS, PAR_AVERAGING, PAR_DECIMALS, PAR_UNIT_LANG, PAR_BUZZER};
    case Chain::Measurement:
        return {};
    case Chain::CoefficientRead:
    case Chain::Sampling:
        return {PAR_ACCESS, PAR_BUZZER};
    case Chain::CalibrationWrite:
        break;
    }
    // CMD_COMMIT is not a parameter: it stands for a command 255 request, just as Written records
    // it.
    QSet<int> all{PAR_ACCESS, PAR_BUZZER, PAR_CALIB_PREP, CMD_COMMIT};
    for (int row = PAR_CALIB_ROW0; row <= PAR_CALIB_ROW9; ++row)
        all << row;
    return all;
}

// ":241;38;00000E;0A;1234" writes 14, ":241;255;P3;..." commits; reads write nothing.
QSet<int> Written(const QStringList& requests) {
    QSet<int> written;
    for (const QString& request : requests) {
        const QString command = request.section(QLatin1Char(';'), 1, 1);
        // The parameter number is the third field, in hex: ":241;38;00000E;…" gives 0x0E = 14.
        if (command == QLatin1String("38"))
            written << request.section(QLatin1Char(';'), 2, 2).toInt(nullptr, 16);
        else if (command == QLatin1String("255"))
            written << CMD_COMMIT;
    }
    return written;
}

QStringList CleanLinkCheck() {
    // A link check on a good line: "0;0", the same access write twice, then one read for each of
    // nine parameters in order; any repeated or reordered request fails the comparison.
    QStringList bodies{QStringLiteral("0;0"), QStringLiteral("38;000024;C3A9"),
                       QStringLiteral("38;000024;C3A9")};
    for (int parameter : {PAR_SERIAL, PAR_VERSION, PAR_RANGE_LOW, PAR_RANGE_HIGH, PAR_UNIT,
                          PAR_AVERAGING, PAR_DECIMALS, PAR_UNIT_LANG, PAR_BUZZER})
        bodies << QString::fromStdString(ReadBody(parameter));
    return bodies;
}

int Int(const QJsonObject& dump, const char* key) {
    // A missing key reads as 0.
    return dump.value(QLatin1String(key)).toInt();
}

CoefTable FrameTable() {
    return CoefTableFrom(Calib().CalibCoef);
}

QString ReadingText(const QJsonObject& dump, const QString& pattern) {
    const float reading = float(dump.value(QStringLiteral("reading")).toDouble());
    // Without a pattern the dump's own decimal count is used (reading 100 with decimals 2 gives
    // "100.00"); with a pattern FormatFloat shapes it. The unit name is then appended after a
    // space.
    const QString number = pattern.isEmpty() ? QString::number(reading, 'f', Int(dump, "decimals"))
                                             : FormatFloat(pattern, reading);
    return number + QLatin1Char(' ') + Form1->FPressureUnit;
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void chainWithFault_data();
    void chainWithFault();
    void restartDuringChain_data();
    void restartDuringChain();

private:
    bool LinkCheck();
    // The running chain has a request on the line, after the device took the one named.
    bool RequestOnLine(const QString& body);
    static bool ChainEnded();
    // Brings the chain to where the fault is injected.
    bool Prepare(Chain chain);
    void Act(Chain chain);
    bool Succeeded(Chain chain) const;
    void ExpectShownAsHeld(Chain chain, const QJsonObject& dump);
    void ExpectPanelAsHeld(const QJsonObject& dump);
    int FailureBoxes() const;
    int ValueReads() const;

    std::unique_ptr<Dialogs::Recorder> boxes_;
    std::unique_ptr<Workstation> station_;
    std::unique_ptr<SimProcess> sim_;
    int pointsAtFault_ = 0;
    int linkChecksAtFault_ = 0;
    int readsAtFault_ = 0;
};

void TestFaults::initTestCase() {
#ifndef VESK_SIM_PATH
    QSKIP("vesk-sim is not built");
#endif
    // A fixed 96 DPI keeps anything the windows compute from the screen the same on every machine.
    TForm1::ScreenDpi = [] { return 96.0; };
}

void TestFaults::init() {
    boxes_ = std::make_unique<Dialogs::Recorder>();
    // Every modal dialog is answered Accepted. The recorder is created first so that it counts the
    // boxes of everything built after it.
    boxes_->modalAnswer = [](QDialog&) { return int(QDialog::Accepted); };
    station_ = std::make_unique<Workstation>();
    sim_ = std::make_unique<SimProcess>(
        kPort, QStringList{QStringLiteral("--pressure"), QString::number(kPressure)});
}

void TestFaults::cleanup() {
    // Teardown runs in reverse order of creation: the windows close while the simulator they used
    // is still running.
    station_.reset();
    sim_.reset();
    boxes_.reset();
}

void TestFaults::chainWithFault_data() {
    QTest::addColumn<Chain>("chain");
    QTest::addColumn<QByteArrayList>("fault");
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<Outcome>("outcome");

    // Every chain gets the same eight fault rows.
    const QList<std::pair<const char*, Chain>> chains{
        {"link check", Chain::LinkCheck},    {"settings write", Chain::SettingsWrite},
        {"measurement", Chain::Measurement}, {"coefficient read", Chain::CoefficientRead},
        {"sampling", Chain::Sampling},       {"calibration write", Chain::CalibrationWrite}};
    for (const auto& entry : chains) {
        // Plain names: a lambda cannot capture a structured binding before C++20.
        const char* name = entry.first;
        const Chain chain = entry.second;
        // The measurement's own time-out; the others run on the link check's.
        const int timeout = chain == Chain::Measurement ? 1500 : 1000;
        // The coefficient read gives up on a table whose request had to be repeated.
        const Outcome repeated = chain == Chain::CoefficientRead ? Outcome::NoReply : Outcome::Ok;
        auto row = [&](const char* fault, const QByteArrayList& commands, bool unplug,
                       Outcome outcome) {
            QTest::addRow("%s, %s", name, fault) << chain << commands << unplug << outcome;
        };
        // Each fault's expected outcome is "repeated": Ok when a repeated request rescues the
        // chain, and NoReply for the coefficient read.
        row("reply just after the time-out", {"delay " + QByteArray::number(timeout + 150) + " 1"},
            false, repeated);
        // One and a half time-outs: 1500 ms for the link check's time-out and 2250 ms for the
        // measurement's.
        row("replies between one and two time-outs",
            {"delay " + QByteArray::number(timeout * 3 / 2) + " 2"}, false, repeated);
        row("lost request", {"drop 1"}, false, repeated);
        // The first reply of the coefficient read acknowledges a write: a status reply, whose
        // checksum is not checked, so nothing needs repeating.
        row("spoilt reply", {"corrupt 1"}, false,
            chain == Chain::CoefficientRead ? Outcome::Ok : repeated);
        row("echoing converter", {"echo on"}, false, Outcome::Ok);
        row("reply in pieces", {"split on"}, false, Outcome::Ok);
        row("error status", {"status 6"}, false, Outcome::Status);
        // A 300 ms delay holds the reply long enough for the cable to be pulled while the request
        // is still on the line.
        row("unplugged", {"delay 300"}, true, Outcome::NoReply);
    }
}

void TestFaults::chainWithFault() {
    QFETCH(Chain, chain);
    QFETCH(QByteArrayList, fault);
    QFETCH(bool, unplug);
    QFETCH(Outcome, outcome);
    QVERIFY(sim_->Start());
    const QJsonObject initial = sim_->Dump();
    station_->Show();
    station_->SelectPort(sim_->PortName());
    QVERIFY(Prepare(chain));
    // Requests logged before the fault are left out of the write check.
    const int logStart = int(sim_->Requests().size());

    for (const QByteArray& command : fault)
        sim_->Command(command);
    Act(chain);
    if (unplug) {
        // The unplug is sent only once a request is outstanding, so the chain is really waiting
        // when the line goes dead.
        QTRY_VERIFY(Form1->RS->Outstanding());
        sim_->Command("unplug");
    }

    const QString status = QString::fromUtf8(StatusText(ERANGE_));
    if (outcome == Outcome::Ok) {
        QTRY_VERIFY_WITH_TIMEOUT(Succeeded(chain), 20000);
        ExpectShownAsHeld(chain, sim_->Dump());
        QCOMPARE(FailureBoxes(), 0);
    } else {
        const QString& report = outcome == Outcome::NoReply ? kNoReply : status;
        QTRY_COMPARE_WITH_TIMEOUT(boxes_->count(report), 1, 20000);
        // Nothing is answered behind the report, and it comes once.
        QTest::qWait(2500);
        // FailureBoxes adds up three kinds of box, so the one report must not also appear under a
        // second kind.
        QCOMPARE(FailureBoxes(), 1);
    }
    // A running poll is stopped before the link check, so the two do not share the line.
    if (!Form1->StopMeas->isHidden())
        Form1->StopMeasClick();
    if (chain == Chain::CalibrationWrite) {
        // The record says how the write ended.
        CalibrationRecord record;
        // A calibration write leaves exactly one record however it ended, and abandonedAt is
        // filled only when the write failed.
        QVERIFY(station_->OnlyRecord(&record));
        QCOMPARE(record.outcome,
                 outcome == Outcome::Ok ? RecordOutcome::Written : RecordOutcome::Abandoned);
        QCOMPARE(record.abandonedAt.isEmpty(), outcome == Outcome::Ok);
    }
    const QSet<int> written = Written(sim_->Requests().mid(logStart));
    // On failure the whole request log is printed to show which write was not allowed.
    QVERIFY2(AllowedWrites(chain).contains(written), qPrintable(sim_->Requests().join(' ')));

    // The line is good again: one link check reads everything, each request once.
    for (const char* command : {"echo off", "split off", "delay 0"})
        sim_->Command(command);
    if (unplug)
        sim_->Command("replug");
    const int checkStart = int(sim_->Requests().size());
    QVERIFY(LinkCheck());
    // The bodies must match exactly, so a request repeated after the fault shows up as a mismatch.
    QCOMPARE(RequestBodies(sim_->Requests().mid(checkStart)), CleanLinkCheck());
    ExpectPanelAsHeld(sim_->Dump());
    // An enabled Cancel button means a calibration session is still open; it is cancelled, and the
    // test waits for the port to close before the final dump.
    if (Calib().BitBtn_Cancel->isEnabled()) {
        Calib().BitBtn_CancelClick();
        QTRY_VERIFY(RequestStep == 0 && Calib().ButtonReadABC->isEnabled() &&
                    !Form1->RS->VaComm1->Active());
    }

    // The device holds what it held, but for what the operator confirmed and saw succeed.
    const QJsonObject final = sim_->Dump();
    const bool settingsWritten = chain == Chain::SettingsWrite && outcome == Outcome::Ok;
    const bool tableWritten = chain == Chain::CalibrationWrite && outcome == Outcome::Ok;
    // After a failed settings write these values are not checked. A successful write must leave
    // the 10, 2 and 50 set by Prepare, and every other run must leave the starting values.
    if (chain != Chain::SettingsWrite || settingsWritten) {
        QCOMPARE(Int(final, "averaging"), settingsWritten ? 10 : Int(initial, "averaging"));
        QCOMPARE(Int(final, "decimals"), settingsWritten ? 2 : Int(initial, "decimals"));
        QCOMPARE(Int(final, "buzzer"), settingsWritten ? 50 : Int(initial, "buzzer"));
    }
    // The table matches the frame's only after a successful write, and only then is there exactly
    // one commit.
    QCOMPARE(SimProcess::TableOf(final),
             tableWritten ? FrameTable() : SimProcess::TableOf(initial));
    QCOMPARE(Int(final, "commits"), tableWritten ? 1 : 0);
}

void TestFaults::restartDuringChain_data() {
    QTest::addColumn<Restart>("restart");
    QTest::addColumn<Chain>("prepared");
    // Each reply comes late enough for the second press to meet a request on the line.
    QTest::newRow("read pressed twice") << Restart::ReadTwice << Chain::LinkCheck;
    QTest::newRow("write during a read") << Restart::WriteDuringRead << Chain::SettingsWrite;
    QTest::newRow("link check during a measurement")
        << Restart::LinkCheckDuringMeasurement << Chain::Measurement;
    QTest::newRow("cancel during sampling") << Restart::CancelDuringSampling << Chain::Sampling;
}

void TestFaults::restartDuringChain() {
    QFETCH(Restart, restart);
    QFETCH(Chain, prepared);
    QVERIFY(sim_->Start());
    const QJsonObject initial = sim_->Dump();
    station_->Show();
    station_->SelectPort(sim_->PortName());
    // Prepare does nothing for a link check, so this row runs a real one to fill the panel first.
    QVERIFY(prepared == Chain::LinkCheck ? LinkCheck() : Prepare(prepared));
    const int logStart = int(sim_->Requests().size());
    const int linkChecks = boxes_->count(kLinkOk);
    // The body of the measured-value read, used to spot the sampling poll on the line.
    const QString value = QString::fromStdString(ReadBody(PAR_VALUE));
    // Every reply is delayed by 400 ms, so the second action always meets a request still waiting.
    sim_->Command("delay 400");

    switch (restart) {
    case Restart::ReadTwice:
    case Restart::WriteDuringRead:
        Param().Btn_ReadDevParamsClick();
        // Waits until the serial read has been answered and the next request is outstanding.
        QVERIFY(RequestOnLine(QString::fromStdString(ReadBody(PAR_SERIAL))));
        if (restart == Restart::ReadTwice)
            Param().Btn_ReadDevParamsClick();
        else
            Param().Btn_WriteDevParamsClick();
        break;
    case Restart::LinkCheckDuringMeasurement:
        // Waits for the measurement poll to be answered and polled again.
        QVERIFY(RequestOnLine(QStringLiteral("1;0")));
        Param().BitBtn1Click();
        break;
    case Restart::CancelDuringSampling:
        QVERIFY(RequestOnLine(value));
        Calib().BitBtn_CancelClick();
        // The device refuses the buzzer write that "Отмена" sends.
        sim_->Command("status 6");
        break;
    }

    QTest::qWait(300);
    // Both the first and the restarted chain must end, with no send outstanding and the port
    // closed.
    QVERIFY(QTest::qWaitFor(ChainEnded, 20000));
    const QString unknownType = QStringLiteral("Неизвестный тип прибора!");
    // A restart must never leave a box naming an unknown device type.
    QCOMPARE(boxes_->count(unknownType), 0);
    if (restart == Restart::CancelDuringSampling) {
        // With the cancel, exactly one failure box is expected: the refused buzzer write. Every
        // other restart must show none and leave the panel matching the device.
        QTRY_COMPARE(boxes_->count(QString::fromUtf8(StatusText(ERANGE_))), 1);
        QCOMPARE(FailureBoxes(), 1);
    } else {
        QCOMPARE(FailureBoxes(), 0);
        ExpectPanelAsHeld(sim_->Dump());
    }
    if (restart == Restart::LinkCheckDuringMeasurement)
        QCOMPARE(boxes_->count(kLinkOk), linkChecks + 1);
    if (!Form1->StopMeas->isHidden())
        Form1->StopMeasClick();
    // The link check also opens the device for writing.
    const QSet<int> allowed = AllowedWrites(prepared) | AllowedWrites(Chain::LinkCheck);
    const QSet<int> written = Written(sim_->Requests().mid(logStart));
    QVERIFY2(allowed.contains(written), qPrintable(sim_->Requests().join(' ')));

    sim_->Command("delay 0");
    QVERIFY(LinkCheck());
    ExpectPanelAsHeld(sim_->Dump());
    const QJsonObject final = sim_->Dump();
    // A refused "Отмена" leaves the buzzer as the calibration set it.
    if (restart == Restart::ReadTwice || restart == Restart::LinkCheckDuringMeasurement)
        QCOMPARE(Int(final, "buzzer"), Int(initial, "buzzer"));
    // No restart may change the table or commit anything.
    QCOMPARE(SimProcess::TableOf(final), SimProcess::TableOf(initial));
    QCOMPARE(Int(final, "commits"), 0);
}

bool TestFaults::RequestOnLine(const QString& body) {
    // The device has taken the request, and the chain has sent its next one (or, in a poll,
    // the same again) and waits for the reply.
    const auto seen = [&] { return RequestBodies(sim_->Requests()).count(body); };
    const int before = int(seen());
    return QTest::qWaitFor([&] { return seen() > before; }, 10000) &&
           QTest::qWaitFor([] { return Form1->RS->Outstanding(); }, 10000);
}

bool TestFaults::ChainEnded() {
    // Every chain closes the port when it ends, and no send is held behind a closed port.
    return !Form1->RS->Outstanding() && !Form1->RS->VaComm1->Active();
}

bool TestFaults::LinkCheck() {
    const int before = boxes_->count(kLinkOk);
    Param().BitBtn1Click();
    return QTest::qWaitFor(
        [&] {
            // Success needs a new link-OK box, the step back at 0, the port closed and the
            // parameter pages visible, all within 10 s.
            return boxes_->count(kLinkOk) > before && RequestStep == 0 &&
                   !Form1->RS->VaComm1->Active() && Param().PageControl2->isVisible();
        },
        10000);
}

bool TestFaults::Prepare(Chain chain) {
    // A measurement needs only one plotted point; every other chain first runs a link check.
    if (chain == Chain::Measurement) {
        Form1->StartMeasClick();
        return QTest::qWaitFor([] { return Form1->FrameGraph1->Series1->dataCount() > 0; }, 5000);
    }
    if (chain != Chain::LinkCheck && !LinkCheck())
        return false;
    if (chain == Chain::SettingsWrite) {
        // These values are what the settings-write checks later expect: 10, 2 and 50.
        Param().CSpinEdit_cUsred->setValue(10);
        Param().CSpinEdit_cDecDig->setValue(2);
        Param().CSpin_VPI->setValue(50);
    }
    if (chain == Chain::LinkCheck || chain == Chain::SettingsWrite)
        return true;
    // The coefficient read stops at the calibration tab; sampling and the calibration write go on
    // to read the coefficients and wait for the first reading.
    Param().PageControl2->setCurrentWidget(Param().TabSheet4);
    if (chain == Chain::CoefficientRead)
        return true;
    TFrameCalib& calib = Calib();
    calib.ButtonReadABCClick();
    if (!QTest::qWaitFor([&] { return !calib.Edit_meas_min->text().isEmpty(); }, 10000))
        return false;
    if (chain == Chain::Sampling)
        return true;
    // A second point well apart from the first, taken when the operator is told to set it.
    boxes_->whileShown = [this](const Dialogs::Record& record) {
        // While the max-pressure box is on screen, the simulator's pressure is raised to 20 × 100
        // = 2000, so the second point lies well apart from the first.
        if (record.text == kMaxBox)
            sim_->Command("pressure " + QByteArray::number(kPressure * 20));
    };
    calib.Edit_etl_min->setText(QString::number(kPressure));
    calib.BitBtnMinOKClick();
    const QString high = ReadingText(sim_->Dump(), QStringLiteral("#,##0.0000"));
    // Waits until the max field shows the simulator's current reading in the grouped pattern.
    if (!QTest::qWaitFor([&] { return calib.Edit_meas_max->text() == high; }, 10000))
        return false;
    calib.Edit_etl_max->setText(QString::number(kPressure * 20));
    calib.BitBtnMaxOKClick();
    // An enabled write button is the sign that both points were accepted.
    return calib.BitBtn_WriteNewCalib->isEnabled();
}

void TestFaults::Act(Chain chain) {
    // Baselines are taken just before the fault, so Succeeded measures only progress made after
    // it.
    pointsAtFault_ = Form1->FrameGraph1->Series1->dataCount();
    readsAtFault_ = ValueReads();
    linkChecksAtFault_ = boxes_->count(kLinkOk);
    switch (chain) {
    case Chain::LinkCheck:
        Param().BitBtn1Click();
        break;
    case Chain::SettingsWrite:
        Param().Btn_WriteDevParams->click();
        break;
    case Chain::CoefficientRead:
        Calib().ButtonReadABCClick();
        break;
    case Chain::CalibrationWrite:
        Calib().BitBtn_WriteNewCalibClick();
        break;
    case Chain::Measurement:
    case Chain::Sampling:
        // The fault meets the next request of the running poll.
        break;
    }
}

bool TestFaults::Succeeded(Chain chain) const {
    // "closed" means step 0 with the port inactive; the coefficient read is instead judged by step
    // 312 and a shown reading.
    const bool closed = RequestStep == 0 && !Form1->RS->VaComm1->Active();
    switch (chain) {
    case Chain::LinkCheck:
        return closed && boxes_->count(kLinkOk) > linkChecksAtFault_ &&
               Param().PageControl2->isVisible();
    case Chain::SettingsWrite:
        return closed && Param().CSpin_VPI->value() == 50 && FormProgress->isHidden();
    case Chain::Measurement:
        // The polling chains must complete three more polls after the fault.
        return Form1->FrameGraph1->Series1->dataCount() >= pointsAtFault_ + 3;
    case Chain::CoefficientRead:
        return RequestStep == 312 && !Calib().Edit_meas_min->text().isEmpty();
    case Chain::Sampling:
        return ValueReads() >= readsAtFault_ + 3;
    case Chain::CalibrationWrite:
        return closed && boxes_->count(kDone) == 1;
    }
    return false;
}

void TestFaults::ExpectShownAsHeld(Chain chain, const QJsonObject& dump) {
    switch (chain) {
    case Chain::LinkCheck:
    case Chain::SettingsWrite:
        ExpectPanelAsHeld(dump);
        break;
    case Chain::Measurement:
        QTRY_COMPARE(Form1->Label_Meas->text(), ReadingText(dump, QString()));
        break;
    case Chain::CoefficientRead:
        QCOMPARE(FrameTable(), SimProcess::TableOf(dump));
        break;
    case Chain::Sampling:
        QTRY_COMPARE(Calib().Edit_meas_min->text(),
                     ReadingText(dump, QStringLiteral("#,##0.0000")));
        break;
    case Chain::CalibrationWrite:
        QCOMPARE(SimProcess::TableOf(dump), FrameTable());
        break;
    }
}

void TestFaults::ExpectPanelAsHeld(const QJsonObject& dump) {
    TFrameVesk_Param& param = Param();
    // The serial number is zero-padded to eight digits, so 12345 shows as "00012345".
    QCOMPARE(param.eb_ZavNo->text(), QString::asprintf("%08d", Int(dump, "serial")));
    QCOMPARE(param.eb_Ver->text(), dump.value(QStringLiteral("version")).toString());
    QCOMPARE(param.CSpinEdit_cUsred->value(), Int(dump, "averaging"));
    QCOMPARE(param.CSpinEdit_cDecDig->value(), Int(dump, "decimals"));
    QCOMPARE(param.cb_Lang->currentIndex(), Int(dump, "unit_lang"));
    QCOMPARE(param.CSpin_VPI->value(), Int(dump, "buzzer"));
    // The dump's unit index picks the expected unit name from PressureUnitNames.
    QCOMPARE(Form1->FPressureUnit, QString::fromUtf8(PressureUnitNames[Int(dump, "unit")]));
}

int TestFaults::FailureBoxes() const {
    return boxes_->count(Dialogs::Kind::Error) + boxes_->count(Dialogs::Kind::Plain) +
           boxes_->count(Dialogs::Kind::DefaultError);
}

int TestFaults::ValueReads() const {
    const QString read = QString::fromStdString(ReadBody(PAR_VALUE));
    // Counts every value-read request in the whole log; callers compare the count with the
    // baseline taken by Act.
    return int(RequestBodies(sim_->Requests()).count(read));
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
