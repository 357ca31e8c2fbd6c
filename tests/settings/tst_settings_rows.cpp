// The rows of the link check and of the settings read and write, one reply at a time: what each
// decodes and shows, and the one request it sends next (to a silent simulator that only logs).
#include "Dialogs.h"
#include "Frame_RS232.h"
#include "Frame_graph.h"
#include "ReplyDispatcher.h"
#include "Requests.h"
#include "SharedState.h"
#include "SimProcess.h"
#include "Unit1.h"
#include "Unitcalib.h"
#include "Unitprogress.h"
#include "Workstation.h"

#include <QLineEdit>
#include <QStringDecoder>
#include <QTest>

#include <cstring>
#include <memory>
#include <utility>

namespace {

// Not 241, so that a request sent to 241 where the replying address was meant shows.
constexpr int kReplyAddress = 9;

// Dereferences the main form's parameters frame, so Form1 must already exist, which init arranges
// through the Workstation.
TFrameVesk_Param& Frame() {
    return *Form1->FrameVesk_Param1;
}

QByteArray FloatHex(float value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    return QByteArray(bytes, sizeof bytes).toHex().toUpper();
}

// The body of a read request from the reply address, for example Read("00001C") is "9;37;00001C".
QString Read(const char* parameter) {
    return QStringLiteral("%1;37;%2").arg(kReplyAddress).arg(QLatin1String(parameter));
}

// The body of a write request, for example Write("00000C", "02") is "9;38;00000C;02".
QString Write(const char* parameter, const char* value) {
    return QStringLiteral("%1;38;%2;%3")
        .arg(kReplyAddress)
        .arg(QLatin1String(parameter), QLatin1String(value));
}

// QTest::keyClicks takes Latin-1 only.
void TypeText(QWidget* widget, const QString& text) {
    // Each character goes out as a press and a release carrying only its text, so Cyrillic letters
    // reach the widget.
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// The value a read step puts into its control.
int Shown(int step) {
    // Steps 8 to 11 map to averaging, decimals, language index (-1 when no item) and buzzer; any
    // other step gives 0.
    switch (step) {
    case 8:
        return Frame().CSpinEdit_cUsred->value();
    case 9:
        return Frame().CSpinEdit_cDecDig->value();
    case 10:
        return Frame().cb_Lang->currentIndex();
    case 11:
        return Frame().CSpin_VPI->value();
    default:
        return 0;
    }
}

} // namespace

// Feeds replies straight into the reply handler at a chosen step, then compares what the panel
// shows and what the silent simulator logged.
class TestSettingsRows : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a fresh workstation and a simulator on number 184 that logs requests without
    // answering; logged_ counts the requests expected so far.
    void init();
    void cleanup();

    void serialNumber_data();
    void serialNumber();
    void versionText_data();
    void versionText();
    void versionCodePage();
    void rangeAndUnit_data();
    void rangeAndUnit();
    void oneByteSettings_data();
    void oneByteSettings();
    void garbageReadOnceAgain_data();
    void garbageReadOnceAgain();
    void deviceType_data();
    void deviceType();
    void writeRows_data();
    void writeRows();
    void writeButtonEnabled_data();
    void writeButtonEnabled();

private:
    // The reply to the request of a step; waits until the simulator has logged what it sent.
    int Reply(int step, const QByteArray& payload, int expectedRequests = 1);
    QStringList Sent() const;

    std::unique_ptr<Dialogs::Recorder> boxes_;
    std::unique_ptr<Workstation> station_;
    std::unique_ptr<SimProcess> sim_;
    int logged_ = 0;
};

void TestSettingsRows::init() {
    boxes_ = std::make_unique<Dialogs::Recorder>();
    station_ = std::make_unique<Workstation>();
    station_->Show();
    sim_ = std::make_unique<SimProcess>(184);
    QVERIFY(sim_->Start());
    sim_->Command("silent on");
    // No repeats and no time-out within a test: every request goes out once.
    QCOMPARE(Form1->RS->SetPortByName(sim_->PortName(), 1200, 600000, 0), 0);
    logged_ = 0;
}

// The workstation goes before the simulator, so the port it holds is closed while the simulator
// still runs.
void TestSettingsRows::cleanup() {
    station_.reset();
    sim_.reset();
    boxes_.reset();
}

// Sets RequestStep, re-initialises the port engine, then calls OnDeviceReply as if the device at
// kReplyAddress had sent the payload. expectedRequests is added to logged_, and the loop polls up
// to 1000 times, 10 ms apart, until the simulator has logged that many in total. If it never does,
// the loop just ends and the caller's comparison shows the gap. With zero expected it does not
// wait, so a caller checking that nothing went out must wait itself. It returns the handler's
// result.
int TestSettingsRows::Reply(int step, const QByteArray& payload, int expectedRequests) {
    RequestStep = step;
    // The engine hands a reply over only once the request is answered; the silent simulator
    // never answers, so the exchange is forgotten here, as a delivered reply would end it (a
    // close would not: the device could still answer after it).
    Form1->RS->Init(1512, OnDeviceReply);
    const int result = OnDeviceReply(0, kReplyAddress, 0, payload.constData());
    logged_ += expectedRequests;
    if (expectedRequests > 0) {
        bool logged = false;
        for (int i = 0; i < 1000 && !logged; ++i) {
            logged = sim_->Requests().size() >= logged_;
            if (!logged)
                QTest::qWait(10);
        }
    }
    return result;
}

// All request bodies the simulator has logged since it started, in order.
QStringList TestSettingsRows::Sent() const {
    return Bodies(sim_->Requests());
}

// The payload is read as a little-endian signed 32-bit number and shown in eight places with zero
// padding: 39 30 00 00 is 0x3039 = 12345, shown "00012345". FEFFFFFF is -2, where the sign takes
// one place: "-0000002". The "FFFFFFFF" reply first shows that a short payload does not reuse
// earlier bytes; the lone "3" of "393" is dropped, leaving 0x39 = 57.
void TestSettingsRows::serialNumber_data() {
    QTest::addColumn<QByteArray>("earlier");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("shown");
    QTest::newRow("little-endian") << QByteArray() << QByteArray("39300000") << "00012345";
    QTest::newRow("signed") << QByteArray() << QByteArray("FEFFFFFF") << "-0000002";
    QTest::newRow("extra digits ignored") << QByteArray() << QByteArray("3930000012") << "00012345";
    QTest::newRow("short payload: missing bytes are zero")
        << QByteArray("FFFFFFFF") << QByteArray("3930") << "00012345";
    QTest::newRow("lone last digit") << QByteArray("FFFFFFFF") << QByteArray("393") << "00000057";
}

// Each reply at step 3 moves the chain to step 4 and sends the same read, so an earlier reply
// doubles the expected request.
void TestSettingsRows::serialNumber() {
    QFETCH(QByteArray, earlier);
    QFETCH(QByteArray, payload);
    QStringList expected;
    if (!earlier.isEmpty()) {
        QCOMPARE(Reply(3, earlier), 0);
        expected << Read("00001C");
    }
    QCOMPARE(Reply(3, payload), 0);
    QTEST(Frame().eb_ZavNo->text(), "shown");
    QCOMPARE(RequestStep, 4);
    QCOMPARE(Sent(), expected << Read("00001C"));
}

// The payload's bytes are shown as Windows-1251 text: 31 2E 30 35 is "1.05". A trailing half byte
// is dropped, and the text ends at the first 00.
void TestSettingsRows::versionText_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ASCII") << QByteArray("312E3035") << "1.05";
    QTest::newRow("lone last digit") << QByteArray("312E303") << "1.0";
    QTest::newRow("Windows-1251 letters") << QByteArray("C2E5F0F1E8FF20A8B8") << "Версия Ёё";
    QTest::newRow("ends at NUL") << QByteArray("322E300000") << "2.0";
}

void TestSettingsRows::versionText() {
    QFETCH(QByteArray, payload);
    QCOMPARE(Reply(4, payload), 0);
    QTEST(Frame().eb_Ver->text(), "shown");
    QCOMPARE(RequestStep, 5);
    QCOMPARE(Sent(), QStringList{Read("00004C")});
}

// All 128 upper bytes, 0x80 to 0xFF, must come out exactly as Qt's own Windows-1251 decoder gives
// them; the test is skipped where Qt has no such codec.
void TestSettingsRows::versionCodePage() {
    QStringDecoder cp1251("windows-1251");
    if (!cp1251.isValid())
        QSKIP("this Qt has no Windows-1251 codec to compare with");
    QByteArray bytes;
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        bytes += char(byte);
    QCOMPARE(Reply(4, bytes.toHex().toUpper()), 0);
    const QString expected = cp1251(bytes);
    QCOMPARE(Frame().eb_Ver->text(), expected);
}

// The limits arrive in kilopascals and are converted to the unit code of step 7: 250 kPa in бар is
// 2.5. The range shows the two limits joined by "..." and two spaces before the unit name. The row
// with the upper limit 0 shows that value as nothing. Code 8 keeps the unit read before it; with
// none read, the limits stay in kilopascals and no name is shown.
void TestSettingsRows::rangeAndUnit_data() {
    QTest::addColumn<int>("earlierUnit"); // -1: none read before
    QTest::addColumn<float>("low");
    QTest::addColumn<float>("high");
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QString>("range");
    QTest::addColumn<float>("rangeLow");
    QTest::addColumn<float>("rangeHigh");
    QTest::addColumn<QString>("unitName");

    QTest::newRow("0..2500 kPa in кПа")
        << -1 << 0.f << 2500.f << QByteArray("01") << "0...2500  кПа" << 0.f << 2500.f << "кПа";
    QTest::newRow("0..250 kPa in бар")
        << -1 << 0.f << 250.f << QByteArray("06") << "0...2.5  бар" << 0.f << 2.5f << "бар";
    QTest::newRow("0..1000 kPa in бар")
        << -1 << 0.f << 1000.f << QByteArray("06") << "0...10  бар" << 0.f << 10.f << "бар";
    // Single precision: 2500 / 0.001f is 2500000, where double division gives 2499999.88.
    QTest::newRow("0..2500 kPa in Па")
        << -1 << 0.f << 2500.f << QByteArray("02") << "0...2500000  Па" << 0.f << 2500000.f << "Па";
    QTest::newRow("0..600 kPa in МПа: \"#.##\" drops the leading zero")
        << -1 << 0.f << 600.f << QByteArray("00") << "0....6  МПа" << 0.f << 0.6f << "МПа";
    QTest::newRow("upper limit 0")
        << -1 << 0.f << 0.f << QByteArray("01") << "0...  кПа" << 0.f << 0.f << "кПа";
    QTest::newRow("negative lower limit") << -1 << -100.f << 100.f << QByteArray("01")
                                          << "-100...100  кПа" << -100.f << 100.f << "кПа";
    QTest::newRow("code 8 keeps the unit before it")
        << 6 << 0.f << 1000.f << QByteArray("08") << "0...10  бар" << 0.f << 10.f << "бар";
    QTest::newRow("code 8 before any unit: kilopascals, no name")
        << -1 << 0.f << 1000.f << QByteArray("08") << "0...1000  " << 0.f << 1000.f << "";
}

// For the earlier unit, its code is sent as a hex payload at step 7 before the limits. The limit
// and unit replies then go in chain order, 5, 6, 7, after which the text, the shared RangeLow and
// RangeHigh, and every place that shows the unit name follow the unit.
void TestSettingsRows::rangeAndUnit() {
    QFETCH(int, earlierUnit);
    QFETCH(float, low);
    QFETCH(float, high);
    QFETCH(QByteArray, unit);
    QFETCH(QString, unitName);
    if (earlierUnit >= 0) {
        QCOMPARE(Reply(7, QByteArray::number(earlierUnit, 16)), 0);
    }
    QCOMPARE(Reply(5, FloatHex(low)), 0);
    QCOMPARE(Reply(6, FloatHex(high)), 0);
    QCOMPARE(Reply(7, unit), 0);

    QTEST(Frame().eb_Diap->text(), "range");
    QTEST(RangeLow, "rangeLow");
    QTEST(RangeHigh, "rangeHigh");
    QCOMPARE(Form1->FPressureUnit, unitName);
    // The graph's axis title is only checked when a unit name is known.
    if (!unitName.isEmpty())
        QCOMPARE(Form1->FrameGraph1->LeftAxisTitle(), unitName);
    QCOMPARE(Frame().FrameCalib1->GroupBox_Pmin->title(), " P минимальное, " + unitName);
    QCOMPARE(Frame().FrameCalib1->GroupBox_Pmax->title(), " P максимальное, " + unitName);
    QCOMPARE(RequestStep, 8);
    // The last three requests are those sent after steps 5, 6 and 7; an earlier unit reply may
    // have added one before them.
    QCOMPARE(Sent().mid(Sent().size() - 3),
             (QStringList{Read("000034"), Read("00001E"), Read("00000E")}));
}

// Values are clamped to the controls' ranges: averaging FF gives 125 and 00 gives 1, decimals 07
// gives 4, buzzer C8 (200) gives 150. Language 05 has no item, so the list shows none (-1). An
// empty payload at the buzzer gives 0. An empty next marks step 11, where the read chain ends.
void TestSettingsRows::oneByteSettings_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("next"); // empty: the chain ends

    const QString decimals = Read("00000C");
    const QString language = Read("00006F");
    const QString buzzer = Read("00009E");
    QTest::newRow("averaging") << 8 << QByteArray("0A") << 10 << decimals;
    QTest::newRow("averaging above 125") << 8 << QByteArray("FF") << 125 << decimals;
    QTest::newRow("averaging 0") << 8 << QByteArray("00") << 1 << decimals;
    QTest::newRow("decimals") << 9 << QByteArray("02") << 2 << language;
    QTest::newRow("decimals above 4") << 9 << QByteArray("07") << 4 << language;
    QTest::newRow("language Russian") << 10 << QByteArray("01") << 1 << buzzer;
    QTest::newRow("language: the empty item") << 10 << QByteArray("02") << 2 << buzzer;
    QTest::newRow("language without an item") << 10 << QByteArray("05") << -1 << buzzer;
    QTest::newRow("buzzer") << 11 << QByteArray("32") << 50 << QString();
    QTest::newRow("buzzer above 150") << 11 << QByteArray("C8") << 150 << QString();
    QTest::newRow("buzzer from an empty payload: zero") << 11 << QByteArray() << 0 << QString();
}

// The read button is disabled and the progress window shown, as a running read would leave them,
// so the end of the chain can be seen to undo both.
void TestSettingsRows::oneByteSettings() {
    QFETCH(int, step);
    QFETCH(QByteArray, payload);
    QFETCH(QString, next);
    Frame().Btn_ReadDevParams->setEnabled(false);
    FormProgress->show();

    const int result = Reply(step, payload, next.isEmpty() ? 0 : 1);
    QTEST(Shown(step), "shown");
    if (next.isEmpty()) {
        // At the end of the chain the handler returns -1 and resets the step to 0; the 50 ms wait
        // gives any stray request time to reach the simulator's log.
        QCOMPARE(result, -1);
        QCOMPARE(RequestStep, 0);
        QVERIFY(FormProgress->isHidden());
        QVERIFY(Frame().Btn_ReadDevParams->isEnabled());
        QTest::qWait(50);
        QCOMPARE(Sent(), QStringList());
    } else {
        QCOMPARE(result, 0);
        QCOMPARE(RequestStep, step + 1);
        QCOMPARE(Sent(), QStringList{next});
    }
}

// A reply that does not decode ("GG" first) makes the step send its read once more without moving
// on. The second reply is then taken even if it does not decode: garbage moves on and keeps the
// panel's value, while "0C" moves on and shows 12.
void TestSettingsRows::garbageReadOnceAgain_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("again"); // the payload of the repeated read
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("shown");

    QTest::newRow("unit, garbage twice")
        << 7 << QByteArray("??") << Read("00001E") << Read("00000E") << 0;
    QTest::newRow("averaging, garbage twice")
        << 8 << QByteArray("") << Read("00000E") << Read("00000C") << 7;
    QTest::newRow("averaging, then a value")
        << 8 << QByteArray("0C") << Read("00000E") << Read("00000C") << 12;
    QTest::newRow("decimals, garbage twice")
        << 9 << QByteArray("zz") << Read("00000C") << Read("00006F") << 3;
    QTest::newRow("language, garbage twice")
        << 10 << QByteArray("-") << Read("00006F") << Read("00009E") << 1;
}

// Only requests sent after the setup are compared, so the request that follows the unit reply does
// not count.
void TestSettingsRows::garbageReadOnceAgain() {
    QFETCH(int, step);
    QFETCH(QByteArray, again);
    QFETCH(QString, read);
    QFETCH(QString, next);
    // Values already on the panel: unit бар, averaging 7, decimals 3, language Russian.
    QCOMPARE(Reply(7, "06"), 0);
    Frame().CSpinEdit_cUsred->setValue(7);
    Frame().CSpinEdit_cDecDig->setValue(3);
    Frame().cb_Lang->setCurrentIndex(1);
    const QStringList before = Sent();

    QCOMPARE(Reply(step, "GG"), 0);
    QCOMPARE(RequestStep, step);
    QCOMPARE(Sent().mid(before.size()), QStringList{read});

    QCOMPARE(Reply(step, again), 0);
    QCOMPARE(RequestStep, step + 1);
    QCOMPARE(Sent().mid(before.size()), (QStringList{read, next}));
    // For the unit step the kept unit name is checked; the shown column only counts for steps 8 to
    // 10.
    if (step == 7)
        QCOMPARE(Form1->FPressureUnit, QStringLiteral("бар"));
    else
        QTEST(Shown(step), "shown");
}

// Step 0 is the start of a read and 200 a link check. Type 43 sends the access write and moves on
// to step 1. Type 13 sends "9;1;0", hides the device panels, and on a read goes to step 1000. Any
// other type, or 43 followed by an extra digit, gives the error box and -1. A link check also
// confirms the link in an information box before acting on the type.
void TestSettingsRows::deviceType_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("endStep");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("panels");

    const QString unknown = QStringLiteral("Неизвестный тип прибора!");
    const QString linkUp = QStringLiteral("Связь с прибором установлена!");
    const QString access = QStringLiteral("%1;38;000024;C3A9").arg(kReplyAddress);
    const QString value = QStringLiteral("%1;1;0").arg(kReplyAddress);
    QTest::newRow("Считать, 43") << 0 << QByteArray("43") << 0 << 1 << QStringList{access}
                                 << QStringList() << true;
    QTest::newRow("Считать, 13") << 0 << QByteArray("13") << 0 << 1000 << QStringList{value}
                                 << QStringList() << false;
    QTest::newRow("Считать, unknown")
        << 0 << QByteArray("42") << -1 << 0 << QStringList() << QStringList{unknown} << true;
    QTest::newRow("Считать, 43 and more")
        << 0 << QByteArray("430") << -1 << 0 << QStringList() << QStringList{unknown} << true;
    QTest::newRow("link check, 43")
        << 200 << QByteArray("43") << 0 << 1 << QStringList{access} << QStringList{linkUp} << true;
    QTest::newRow("link check, 13")
        << 200 << QByteArray("13") << -1 << 200 << QStringList() << QStringList{linkUp} << false;
    QTest::newRow("link check, unknown")
        << 200 << QByteArray("14") << -1 << 200 << QStringList() << QStringList{unknown} << true;
}

// Panels are shown first, so a reply that hides them can be seen; Reply waits for as many requests
// as the row expects.
void TestSettingsRows::deviceType() {
    QFETCH(int, step);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, boxes);
    QFETCH(bool, panels);
    // Panels as an earlier "43" left them; only a type reply changes them.
    Form1->ShowDevicePanels(true);

    QTEST(Reply(step, payload, int(requests.size())), "result");
    QTEST(RequestStep, "endStep");
    QCOMPARE(Sent(), requests);
    QCOMPARE(boxes_->texts(), boxes);
    // The error text comes in an error box with the caption "Ошибка"; any other box is an
    // information box with an empty caption.
    for (const Dialogs::Record& box : std::as_const(boxes_->records)) {
        const bool error = box.text == QStringLiteral("Неизвестный тип прибора!");
        QCOMPARE(box.kind, error ? Dialogs::Kind::Error : Dialogs::Kind::Information);
        QCOMPARE(box.caption, error ? QStringLiteral("Ошибка") : QString());
    }
    QCOMPARE(!Frame().GroupBox_AboutDevice->isHidden(), panels);
    QCOMPARE(!Frame().PageControl2->isHidden(), panels);
    // The link check of a "43" goes on as the read and shows its progress at once.
    QCOMPARE(FormProgress->isVisible(), step == 200 && RequestStep == 1);
}

// Language column: an index to select (-1 for none), -2 to type "Русский", or -3 to type "Рус",
// which matches no item and writes FF. The buzzer's 150 goes out as 96 hex. The reply at step 101
// brings up the write progress, and the reply at step 103 hides the progress shown before it and
// goes on to the read at step 1.
void TestSettingsRows::writeRows_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("language"); // item index, or -2 for the text "Русский" typed
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("nextStep");
    QTest::addColumn<bool>("progressShown");

    QTest::newRow("decimals") << 101 << 0 << Write("00000C", "02") << 102 << true;
    QTest::newRow("language English") << 102 << 0 << Write("00006F", "00") << 103 << false;
    QTest::newRow("language Russian") << 102 << 1 << Write("00006F", "01") << 103 << false;
    QTest::newRow("no language selected: FF") << 102 << -1 << Write("00006F", "FF") << 103 << false;
    QTest::newRow("language typed") << 102 << -2 << Write("00006F", "01") << 103 << false;
    QTest::newRow("a typed text that is no item: FF")
        << 102 << -3 << Write("00006F", "FF") << 103 << false;
    QTest::newRow("buzzer, then the read from the second access write")
        << 103 << 0 << Write("00009E", "96") << 1 << false;
}

// The controls are set to the values the write requests carry, decimals 2 and buzzer 150; typed
// language text replaces the selected line-edit text.
void TestSettingsRows::writeRows() {
    QFETCH(int, step);
    QFETCH(int, language);
    QFETCH(QString, request);
    TFrameVesk_Param& frame = Frame();
    frame.CSpinEdit_cDecDig->setValue(2);
    frame.CSpin_VPI->setValue(150);
    if (language >= -1) {
        frame.cb_Lang->setCurrentIndex(language);
    } else {
        frame.cb_Lang->setCurrentIndex(0);
        frame.cb_Lang->lineEdit()->selectAll();
        TypeText(frame.cb_Lang->lineEdit(),
                 language == -2 ? QStringLiteral("Русский") : QStringLiteral("Рус"));
    }
    if (step == 103)
        FormProgress->show();

    // An empty payload stands for the device's acknowledgement of the previous write.
    QCOMPARE(Reply(step, ""), 0);
    QTEST(RequestStep, "nextStep");
    QCOMPARE(Sent(), QStringList{request});
    QTEST(FormProgress->isVisible(), "progressShown");
    if (step == 101)
        QCOMPARE(FormProgress->windowTitle(), QStringLiteral(" Запись настроек..."));
}

// Only a read that changes a spin value enables writing; a language read never does, whether it
// selects another item or none.
void TestSettingsRows::writeButtonEnabled_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("enabled");
    // The spin edits start at averaging 1, decimals 4, buzzer 4; the language at "Английский".
    QTest::newRow("a read that changes the averaging") << 8 << QByteArray("0A") << true;
    QTest::newRow("a read that leaves the averaging") << 8 << QByteArray("01") << false;
    QTest::newRow("a read that changes the buzzer") << 11 << QByteArray("05") << true;
    QTest::newRow("a read that selects another language") << 10 << QByteArray("01") << false;
    QTest::newRow("a read that leaves no language") << 10 << QByteArray("07") << false;
}

void TestSettingsRows::writeButtonEnabled() {
    QFETCH(int, step);
    QFETCH(QByteArray, payload);
    // Step 11 ends the chain, so no request is waited for there.
    Reply(step, payload, step == 11 ? 0 : 1);
    QTEST(Frame().Btn_WriteDevParams->isEnabled(), "enabled");
}

// Builds main, creating the application object and running every private slot as a test.
QTEST_MAIN(TestSettingsRows)
#include "tst_settings_rows.moc"
