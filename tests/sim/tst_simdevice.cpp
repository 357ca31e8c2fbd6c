// The transducer model fed bytes in-process; replies are read back with the workstation's parser.
#include "DeviceModel.h"
#include "Protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <functional>

using Setup = std::function<void(DeviceModel&)>;
// Registers the callable so data rows can carry per-row model setup through QFETCH.
Q_DECLARE_METATYPE(Setup)

namespace {

// Returned by ReplyText when the model produced an empty reply.
const QByteArray kNone = "<none>"; // the device kept quiet
// Returned when no byte of the reply completes a frame for the parser.
const QByteArray kBad = "<bad>";   // a reply the workstation would drop

QByteArray RequestFrame(int address, const QByteArray& body) {
    // The 600-byte buffer takes the longest bodies used here, such as a 48-digit row write.
    // Addresses are not range-checked, so framing can build one for 256.
    std::uint8_t buf[600];
    const int len = BuildFrame(':', address, body.constData(), buf, sizeof buf);
    return QByteArray(reinterpret_cast<const char*>(buf), len);
}

// The reply as the workstation sees it: its data text, or "$code" for a status reply.
QByteArray ReplyText(const std::string& reply, int* address = nullptr) {
    // Bytes go through the workstation's reply parser one at a time. The first nonzero result
    // marks a complete frame, and any bytes after it are ignored.
    if (reply.empty())
        return kNone;
    RxFrame frame(1512);
    for (char c : reply) {
        const int r = ParseReplyByte(frame, std::uint8_t(c));
        if (!r)
            continue;
        if (address)
            *address = frame.address;
        // Parser state 5 is a status reply, reported as "$" plus its code (for example "$4"). Any
        // other completed frame yields its data text.
        return frame.state == 5 ? "$" + QByteArray::number(frame.status) : QByteArray(frame.text());
    }
    return kBad;
}

QByteArrayList Replies(DeviceModel& model, const QByteArray& bytes) {
    QByteArrayList out;
    // One entry per exchange the model reports for the fed bytes. Two frames in one chunk
    // therefore give two entries.
    for (const Exchange& ex : model.Feed(bytes.toStdString()))
        out.append(ReplyText(ex.reply));
    return out;
}

QByteArray Ask(DeviceModel& model, const QByteArray& body, int address = 241) {
    const QByteArrayList replies = Replies(model, RequestFrame(address, body));
    // Anything other than exactly one exchange becomes "<n>", for example "<0>" or "<2>". That
    // keeps a stray count visible in QCOMPARE output.
    return replies.size() == 1 ? replies[0] : "<" + QByteArray::number(replies.size()) + ">";
}

QByteArray Grant(DeviceModel& model) {
    // Writing the access code to parameter 0x24 unlocks writes, answering "$0" on success.
    return Ask(model, QByteArray("38;000024;") + kAccessCode);
}

QByteArray RowHex(const QList<float>& row) {
    QByteArray hex;
    for (float v : row) {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        for (int i = 0; i < 4; ++i)
            hex += QByteArray::number((bits >> (8 * i)) & 0xFF, 16).rightJustified(2, '0');
    }
    return hex.toUpper();
}

} // namespace

class TestSimDevice : public QObject {
    Q_OBJECT
private slots:
    void commands_data();
    void commands();
    void writes_data();
    void writes();
    void addressing_data();
    void addressing();
    void framing_data();
    void framing();
    void faults_data();
    void faults();
    void replugRevokesAccess();
    void rowsWaitForCommit();
    void readingModel_data();
    void readingModel();
    void twoPointCalibration();
    void dumpJson();
};

void TestSimDevice::commands_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("reply");
    // Each row seeds a fresh model through the setup, sends one body and compares the text of the
    // single reply.
    auto row = [](const char* name, const Setup& setup, const char* body, const QByteArray& reply) {
        QTest::newRow(name) << setup << QByteArray(body) << reply;
    };
    const Setup none = [](DeviceModel&) {};
    // Sets the display unit, the decimals and the applied pressure in kPa. The unit numbers 0 to 7
    // match the row names below, from MPa to psi.
    auto applied = [](int unit, int decimals, double kPa) {
        return Setup([=](DeviceModel& m) {
            m.state.unit = unit;
            m.state.decimals = decimals;
            m.state.pressure = kPa;
        });
    };
    const Setup type13 = [](DeviceModel& m) {
        m.state.type = 13;
        m.state.pressure = 5;
    };
    // Reading is pressure × (1 + gain) + offset, so 100 × 1.01 + 2 gives 103.000.
    const Setup sensorError = [](DeviceModel& m) {
        m.state.pressure = 100;
        m.state.gain = 0.01;
        m.state.offset = 2;
    };

    row("type", none, "0", "43");
    row("type on link check", none, "0;0", "43");
    row("type 13", type13, "0;0", "13");
    row("type 13 value", type13, "1;0", "5.000");
    row("type 13 has no parameters", type13, "37;00008B", "$1");
    row("type 13 has no commit", type13, "255;P3", "$1");

    row("value default", none, "1;0", "0.000");
    row("value kPa", applied(1, 3, 101.325), "1;0", "101.325");
    // 2500 kPa is 2.5 MPa, padded to four decimals.
    row("value MPa", applied(0, 4, 2500), "1;0", "2.5000");
    row("value Pa, no decimals", applied(2, 0, 1.5), "1;0", "1500");
    row("value kgc/m", applied(3, 0, 0.0980665), "1;0", "10");
    row("value kgc/cm", applied(4, 2, 98.0665), "1;0", "1.00");
    row("value mm Hg", applied(5, 1, 13.332237), "1;0", "100.0");
    row("value bar", applied(6, 2, 250), "1;0", "2.50");
    row("value psi", applied(7, 3, 100), "1;0", "14.504");
    row("value negative", applied(1, 1, -0.5), "1;0", "-0.5");
    // -0.0001 rounds to zero at three decimals and is printed without a minus sign.
    row("negative zero unsigned", applied(1, 3, -0.0001), "1;0", "0.000");
    row("gain and offset", sensorError, "1;0", "103.000");

    row("read serial", none, "37;00008B", "39300000");
    row("read version", none, "37;00001C", "312E3035");
    row(
        "read range low", [](DeviceModel& m) { m.state.rangeLow = -100; }, "37;00004C", "0000C8C2");
    // The default high end of the range is the float 2500 in little-endian hex, matching
    // range_high in dumpJson.
    row("read range high", none, "37;000034", "00401C45");
    row("read unit", none, "37;00001E", "01");
    row("read averaging", none, "37;00000E", "01");
    row("read decimals", none, "37;00000C", "03");
    row("read language", none, "37;00006F", "01");
    row("read buzzer", none, "37;00009E", "64");
    // The default table is the identity: row 0 is {0, 1, 0, 0, 0, 0} and the other rows are zero.
    row("read row 0", none, "37;000070", RowHex({0, 1, 0, 0, 0, 0}));
    row("read row 9", none, "37;000079", QByteArray(48, '0'));
    row("read value kPa", applied(1, 3, 1), "37;000002", "000000803F");
    row("read value MPa", applied(0, 3, 2500), "37;000002", "0000002040");
    row("read short number", none, "37;8B", "39300000");
    // The access parameter can be written but not read, and reading it gives status 4.
    row("read write-only access", none, "37;000024", "$4");
    row("read unknown parameter", none, "37;000099", "$3");

    // As these rows show, $1 marks an unknown command and $2 a malformed body: a missing or extra
    // field, a non-hex digit, or a parameter of more than six digits.
    row("unknown command", none, "5;0", "$1");
    row("command not a number", none, "X", "$2");
    row("empty body", none, "", "$2");
    row("value with other argument", none, "1;1", "$2");
    row("read without parameter", none, "37", "$2");
    row("parameter not hex", none, "37;00008G", "$2");
    row("parameter too long", none, "37;000000070", "$2");
    row("write without value", none, "38;00000E", "$2");
}

void TestSimDevice::commands() {
    QFETCH(Setup, setup);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, reply);
    DeviceModel model;
    setup(model);
    QCOMPARE(Ask(model, body), reply);
}

void TestSimDevice::writes_data() {
    QTest::addColumn<bool>("access");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("readBack"); // empty: not readable
    auto row = [](const char* name, bool access, int parameter, const QByteArray& value,
                  const char* status, const QByteArray& readBack) {
        QTest::newRow(name) << access << parameter << value << QByteArray(status) << readBack;
    };
    const QByteArray none;
    const QByteArray identityRow = RowHex({0, 1, 0, 0, 0, 0});

    // Without access the write is refused with $4, and the value read back is unchanged.
    row("before access", false, PAR_AVERAGING, "0A", "$4", "01");
    row("wrong access code", false, PAR_ACCESS, "C3A8", "$5", none);
    row("access code", false, PAR_ACCESS, kAccessCode, "$0", none);
    row("averaging", true, PAR_AVERAGING, "0A", "$0", "0A");
    // Out-of-range values are refused with $6 and leave the old value in place. Averaging accepts
    // 1 to 125, decimals stop below 5, language takes 0 or 1, buzzer takes at most 150 and unit at
    // most 7.
    row("averaging 0", true, PAR_AVERAGING, "00", "$6", "01");
    row("averaging 125", true, PAR_AVERAGING, "7D", "$0", "7D");
    row("averaging 126", true, PAR_AVERAGING, "7E", "$6", "01");
    row("decimals 0", true, PAR_DECIMALS, "00", "$0", "00");
    row("decimals 5", true, PAR_DECIMALS, "05", "$6", "03");
    row("language 0", true, PAR_UNIT_LANG, "00", "$0", "00");
    row("language 2", true, PAR_UNIT_LANG, "02", "$6", "01");
    row("buzzer 150", true, PAR_BUZZER, "96", "$0", "96");
    row("buzzer 151", true, PAR_BUZZER, "97", "$6", "64");
    row("unit 7", true, PAR_UNIT, "07", "$0", "07");
    row("unit 8", true, PAR_UNIT, "08", "$6", "01");
    row("calibration prep", true, PAR_CALIB_PREP, "0E", "$0", none);
    // The row write is accepted, but row 3 still reads zeros because rows take effect only on
    // commit.
    row("row", true, PAR_CALIB_ROW0 + 3, QByteArray(48, 'F'), "$0", QByteArray(48, '0'));
    // Byte parameters need exactly two upper-case hex digits. Rows need exactly 48, and 46 digits
    // is refused with the identity row kept.
    row("three digits", true, PAR_AVERAGING, "0A0", "$2", "01");
    row("one digit", true, PAR_AVERAGING, "A", "$2", "01");
    row("two bytes", true, PAR_AVERAGING, "0A00", "$2", "01");
    row("not hex", true, PAR_AVERAGING, "0G", "$2", "01");
    row("lower-case hex", true, PAR_AVERAGING, "0a", "$2", "01");
    row("row one byte short", true, PAR_CALIB_ROW0, QByteArray(46, '0'), "$2", identityRow);
    row("read-only serial", true, PAR_SERIAL, "01000000", "$4", "39300000");
    row("read-only range", true, PAR_RANGE_HIGH, "00000000", "$4", "00401C45");
    row("unknown parameter", true, 0x99, "00", "$3", none);
}

void TestSimDevice::writes() {
    QFETCH(bool, access);
    QFETCH(int, parameter);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, readBack);
    DeviceModel model;
    if (access)
        QCOMPARE(Grant(model), QByteArray("$0"));
    // WriteBody and ReadBody build the "38;" and "37;" bodies for the parameter. A read back is
    // skipped when the row marks the parameter as unreadable.
    QCOMPARE(Ask(model, WriteBody(parameter, value.constData()).c_str()), status);
    if (!readBack.isEmpty())
        QCOMPARE(Ask(model, ReadBody(parameter).c_str()), readBack);
}

void TestSimDevice::addressing_data() {
    QTest::addColumn<int>("deviceAddress");
    QTest::addColumn<int>("requestAddress");
    QTest::addColumn<int>("replyAddress"); // -1: no reply
    QTest::newRow("own address") << 241 << 241 << 241;
    // A request to address 0 is answered, with the device's own address in the reply.
    QTest::newRow("address 0") << 241 << 0 << 241;
    QTest::newRow("foreign address") << 241 << 240 << -1;
    QTest::newRow("other own address") << 17 << 17 << 17;
    QTest::newRow("other device, 241 asked") << 17 << 241 << -1;
    QTest::newRow("other device, address 0") << 17 << 0 << 17;
}

void TestSimDevice::addressing() {
    QFETCH(int, deviceAddress);
    QFETCH(int, requestAddress);
    QFETCH(int, replyAddress);
    DeviceModel model;
    model.state.address = deviceAddress;
    // Feed reports one exchange even when the device keeps quiet. Its reply is then empty, and
    // address stays -1 because ReplyText returns before setting it.
    const std::vector<Exchange> ex = model.Feed(RequestFrame(requestAddress, "0").toStdString());
    QCOMPARE(ex.size(), std::size_t(1));
    int address = -1;
    const QByteArray text = ReplyText(ex[0].reply, &address);
    QCOMPARE(address, replyAddress);
    QCOMPARE(text, replyAddress < 0 ? kNone : QByteArray("43"));
}

void TestSimDevice::framing_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("replies");
    auto row = [](const char* name, const QByteArrayList& chunks, const QByteArrayList& replies) {
        QTest::newRow(name) << chunks << replies;
    };
    const QByteArray type = RequestFrame(241, "0");
    const QByteArray ff(1, char(0xFF));
    const QByteArrayList answered{"43"}, ignored{kNone};

    row("plain", {type}, answered);
    // A literal request checked against an expected checksum field. Changing any character of that
    // field must make the device ignore the frame.
    row("value request", {ff + ":241;1;0;892\r"}, {"0.000"});
    row("bad checksum", {ff + ":241;1;0;893\r"}, ignored);
    row("checksum with a letter", {ff + ":241;1;0;89x\r"}, ignored);
    row("no checksum field", {ff + ":241;892\r"}, ignored);
    row("letter in address", {RequestFrame(241, "0").replace("241", "2A1")}, ignored);
    row("address over 255", {RequestFrame(256, "0")}, ignored);
    // A frame opened with '!' is a reply, and the device answers nothing to it.
    row("a reply is not a request", {ff + "!241;43;47720\r"}, ignored);
    row("noise before the frame", {"abc;\r" + type}, answered);
    // A ':' inside an unfinished frame starts a new one, so the partial ":24" is discarded.
    row("restart inside a frame", {ff + ":24" + type}, answered);
    row("split across reads", {type.left(5), type.mid(5)}, answered);
    row("two in one read", {type + RequestFrame(241, "1;0")}, {"43", "0.000"});
    // Bytes past the parser's limit drop the frame, and the next complete frame is still answered.
    row("overlong frame dropped", {ff + ":" + QByteArray(600, '1'), type}, answered);
}

void TestSimDevice::framing() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArrayList, replies);
    DeviceModel model;
    QByteArrayList got;
    // All chunks go into one model, so a frame split across chunks is completed by the parser
    // state kept between Feed calls.
    for (const QByteArray& chunk : chunks)
        got += Replies(model, chunk);
    QCOMPARE(got, replies);
}

void TestSimDevice::faults_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArrayList>("replies"); // to two type requests in turn
    auto row = [](const char* name, const Setup& setup, const QByteArrayList& replies) {
        QTest::newRow(name) << setup << replies;
    };
    row("none", [](DeviceModel&) {}, {"43", "43"});
    // drop counts requests to swallow. status replaces one reply with that status code, and
    // corrupt damages one reply so the parser never completes it.
    row("drop 1", [](DeviceModel& m) { m.faults.drop = 1; }, {kNone, "43"});
    row("silent", [](DeviceModel& m) { m.faults.silent = true; }, {kNone, kNone});
    row("status once", [](DeviceModel& m) { m.faults.status = 6; }, {"$6", "43"});
    row("corrupt 1", [](DeviceModel& m) { m.faults.corrupt = 1; }, {kBad, "43"});
    // With both set, the drop is used up on the first request and the status on the second.
    row("drop before status",
        [](DeviceModel& m) {
            m.faults.drop = 1;
            m.faults.status = 5;
        },
        {kNone, "$5"});
}

void TestSimDevice::faults() {
    QFETCH(Setup, setup);
    QFETCH(QByteArrayList, replies);
    DeviceModel model;
    setup(model);
    QCOMPARE((QByteArrayList{Ask(model, "0"), Ask(model, "0")}), replies);
    // an echo comes back byte for byte, whatever the device answers
    model.faults.echo = true;
    const QByteArray request = RequestFrame(241, "0");
    const std::vector<Exchange> ex = model.Feed(request.toStdString());
    // With echo on, the exchange carries the request bytes exactly as they were fed, separate from
    // whatever reply the device gives.
    QCOMPARE(QByteArray::fromStdString(ex.at(0).echo), request);
}

void TestSimDevice::replugRevokesAccess() {
    DeviceModel model;
    QCOMPARE(Grant(model), QByteArray("$0"));
    QCOMPARE(Ask(model, "38;00000E;0A"), QByteArray("$0"));
    // a half-received frame does not survive either
    model.Feed(RequestFrame(241, "0").left(6).toStdString());
    model.Replug();
    // After the replug the access grant is gone, but averaging keeps the 0A written before it.
    QCOMPARE(Ask(model, "38;00000E;0B"), QByteArray("$4"));
    QCOMPARE(Ask(model, "37;00000E"), QByteArray("0A"));
}

void TestSimDevice::rowsWaitForCommit() {
    DeviceModel model;
    model.state.pressure = 10;
    // Committing needs access, just as a write does.
    QCOMPARE(Ask(model, "255;P3"), QByteArray("$4")); // needs access like a write
    QCOMPARE(Grant(model), QByteArray("$0"));
    const QByteArray row = RowHex({5, 2, 0, 0, 0, 0});
    QCOMPARE(Ask(model, "38;000070;" + row), QByteArray("$0"));
    // The written row is only pending: reads and readings keep using the old table until the
    // commit.
    QVERIFY(model.pending());
    QCOMPARE(Ask(model, "37;000070"), RowHex({0, 1, 0, 0, 0, 0}));
    QCOMPARE(Ask(model, "1;0"), QByteArray("10.000"));

    QCOMPARE(Ask(model, "255;P3"), QByteArray("$0"));
    QVERIFY(!model.pending());
    QCOMPARE(model.commits(), 1);
    QCOMPARE(Ask(model, "37;000070"), row);
    // Row 0 {5, 2} maps the sensor value 10 to 5 + 2 × 10 = 25.
    QCOMPARE(Ask(model, "1;0"), QByteArray("25.000"));
    // Every accepted commit counts, even with nothing pending.
    QCOMPARE(Ask(model, "255;P3"), QByteArray("$0")); // nothing pending: accepted all the same
    QCOMPARE(model.commits(), 2);

    // a device that acknowledges rows without keeping them, for read-back checks
    model.faults.forgetRows = true;
    QCOMPARE(Ask(model, "38;000070;" + RowHex({7, 7, 0, 0, 0, 0})), QByteArray("$0"));
    QCOMPARE(Ask(model, "255;P3"), QByteArray("$0"));
    // With forgetRows the write and the commit are both acknowledged, yet the row read back is
    // still the earlier committed one.
    QCOMPARE(Ask(model, "37;000070"), row);
}

void TestSimDevice::readingModel_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<float>>("coefficients");
    QTest::addColumn<double>("temp");
    // 100 × (1 + 0.1) − 10 gives the sensor value s = 100. The rows fit a model where row r is a
    // polynomial in s up to the fourth power, times temp to the power r, with column 5 and row 9
    // unused. For example, 0.001 × 100 × 2² adds 0.4, and 1 × 2⁸ adds 256.
    QTest::addColumn<float>("kPa"); // at 100 kPa applied, gain 0.1, offset -10: s = 100

    QTest::newRow("default table") << 0 << QList<float>{0, 1, 0, 0, 0, 0} << 0.0 << 100.0f;
    QTest::newRow("linear") << 0 << QList<float>{2, 0.5f, 0, 0, 0, 0} << 0.0 << 52.0f;
    QTest::newRow("square") << 0 << QList<float>{0, 1, 0.001f, 0, 0, 0} << 0.0 << 110.0f;
    QTest::newRow("fourth power") << 0 << QList<float>{0, 1, 0, 0, 1e-8f, 0} << 0.0 << 101.0f;
    QTest::newRow("column 5 unused") << 0 << QList<float>{0, 1, 0, 0, 0, 99} << 0.0 << 100.0f;
    QTest::newRow("temperature row 1") << 1 << QList<float>{1, 0, 0, 0, 0, 0} << 3.0 << 103.0f;
    QTest::newRow("temperature row 2, s term")
        << 2 << QList<float>{0, 0.001f, 0, 0, 0, 0} << 2.0 << 100.4f;
    QTest::newRow("temperature row 8") << 8 << QList<float>{1, 0, 0, 0, 0, 0} << 2.0 << 356.0f;
    QTest::newRow("row 9 unused") << 9 << QList<float>{1000, 0, 0, 0, 0, 0} << 2.0 << 100.0f;
    QTest::newRow("no deviation, no term") << 1 << QList<float>{50, 0, 0, 0, 0, 0} << 0.0 << 100.0f;
}

void TestSimDevice::readingModel() {
    QFETCH(int, row);
    QFETCH(QList<float>, coefficients);
    QFETCH(double, temp);
    QFETCH(float, kPa);
    DeviceModel model;
    model.state.pressure = 100;
    model.state.gain = 0.1;
    model.state.offset = -10;
    model.state.temp = temp;
    for (int j = 0; j < 6; ++j)
        model.state.coef[std::size_t(row)][std::size_t(j)] = coefficients[j];
    QCOMPARE(model.PressureKpa(false), kPa);
    // reported in the device unit: bar
    model.state.unit = 6;
    // Unit 6 is bar, so the same pressure reads a hundredth of its kPa value.
    QCOMPARE(model.Reading(false), kPa / 100.0f);
}

// The correction the workstation computes from two points makes the device read the references.
void TestSimDevice::twoPointCalibration() {
    DeviceModel model;
    model.state.gain = 0.02;
    model.state.offset = 3;
    // With gain 0.02 and offset 3, m1 = 105 and m2 = 1023. That gives s = 918 / 900 = 1.02 and o =
    // 100 − 105 / 1.02 ≈ −2.94. The row o + m / s then maps both points back onto 100 and 1000.
    const double e1 = 100, e2 = 1000;
    model.state.pressure = e1;
    const double m1 = model.PressureKpa(false);
    model.state.pressure = e2;
    const double m2 = model.PressureKpa(false);
    const double s = (m2 - m1) / (e2 - e1), o = e1 - m1 / s;

    QCOMPARE(Grant(model), QByteArray("$0"));
    QCOMPARE(Ask(model, "38;000070;" + RowHex({float(o), float(1 / s), 0, 0, 0, 0})),
             QByteArray("$0"));
    QCOMPARE(Ask(model, "255;P3"), QByteArray("$0"));
    // 500 kPa, between the two points, must also read true, which holds because the device error
    // here is linear.
    for (double p : {e1, 500.0, e2}) {
        model.state.pressure = p;
        QCOMPARE(Ask(model, "1;0"), QByteArray::number(p, 'f', 3));
    }
}

void TestSimDevice::dumpJson() {
    DeviceModel model;
    // The embedded quote checks that DumpJson escapes strings, since the parse below would
    // otherwise fail.
    model.state.version = "1.0\"5";
    model.state.pressure = 250;
    model.state.unit = 6;
    model.state.coef[9][5] = 0.5f;
    QCOMPARE(Grant(model), QByteArray("$0"));
    // Row 1 is written but left uncommitted, so pending is true and commits is still 0.
    QCOMPARE(Ask(model, "38;000071;" + RowHex({1, 2, 3, 4, 5, 6})), QByteArray("$0"));

    QJsonParseError error;
    const QJsonObject dump =
        QJsonDocument::fromJson(QByteArray::fromStdString(model.DumpJson()), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QStringList keys{"address", "averaging", "buzzer",     "coef",      "commits", "decimals",
                           "pending", "pressure",  "range_high", "range_low", "reading", "serial",
                           "type",    "unit",      "unit_lang",  "version"};
    // QJsonObject returns its keys sorted, so this list is in alphabetical order.
    QCOMPARE(dump.keys(), keys);
    QCOMPARE(dump["version"].toString(), QString("1.0\"5"));
    QCOMPARE(dump["range_high"].toDouble(), 2500.0);
    QCOMPARE(dump["pressure"].toDouble(), 250.0);
    // 250 kPa in bar (unit 6) gives 2.5.
    QCOMPARE(dump["reading"].toDouble(), 2.5);
    QCOMPARE(dump["pending"].toBool(), true);
    QCOMPARE(dump["commits"].toInt(), 0);
    const QJsonArray coef = dump["coef"].toArray();
    QCOMPARE(coef.size(), 10);
    for (const QJsonValue& row : coef)
        QCOMPARE(row.toArray().size(), 6);
    QCOMPARE(coef[0].toArray()[1].toDouble(), 1.0);
    QCOMPARE(coef[1].toArray()[0].toDouble(), 0.0); // the table in effect, not the pending row
    QCOMPARE(coef[9].toArray()[5].toDouble(), 0.5);
}

// Runs the tests without creating any Qt application object, since the model needs no event loop.
QTEST_APPLESS_MAIN(TestSimDevice)
#include "tst_simdevice.moc"
