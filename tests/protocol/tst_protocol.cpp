/*
 * Tests the serial protocol helpers: the CRC, request and reply framing, typed read and write
 * bodies, the byte-wise reply parser, the hex conversions and the status texts. Frame builds the
 * wire bytes a test expects. Feed pushes received chunks through one RxFrame byte by byte and
 * copies its fields as soon as ParseReplyByte reports a finished reply. Each _data method fills
 * rows that its matching slot reads back with QFETCH.
 */
#include "Protocol.h"

#include <QtTest>

namespace {

// Adds the framing around text: a 0xFF start byte before it and CR after it. Any checksum must
// already be part of text.
QByteArray Frame(const char* text) {
    return QByteArray(1, char(0xFF)) + text + '\r';
}

// Snapshot of one finished reply. result keeps ParseReplyByte's nonzero return, but parser()
// compares only status, address and payload.
struct Delivery {
    int result;
    int address;
    int status;
    QByteArray payload;
};

// Feeds every chunk to one parser and collects the completed replies, as the link does.
QList<Delivery> Feed(const QList<QByteArray>& chunks, std::size_t bufferSize = 1512,
                     bool cutReads = true) {
    // One frame serves every chunk, so a reply's state carries over from one read to the next; the
    // "split across reads" row relies on this.
    RxFrame frame(bufferSize);
    QList<Delivery> out;
    for (const QByteArray& chunk : chunks) {
        // With cutReads, each chunk is trimmed to bufferSize as a read into a buffer of that size
        // would be. oversizedDataText turns this off to test the frame's own limit.
        const QByteArray cut = cutReads ? chunk.left(qsizetype(bufferSize)) : chunk;
        for (char c : cut) {
            const int r = ParseReplyByte(frame, std::uint8_t(c));
            // The fields are copied at once because the following bytes reuse the same frame for
            // the next reply.
            if (r)
                out.append({r, frame.address, frame.status, QByteArray(frame.text())});
        }
    }
    return out;
}

} // namespace

class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    void crcCheckValue();
    void requestFrames_data();
    void requestFrames();
    void frameRefusesOverflow();
    void typedBodies_data();
    void typedBodies();
    void parser_data();
    void parser();
    void oversizedDataText();
    void bytesToHex();
    void hexToBytes_data();
    void hexToBytes();
    void decodeHexBytes_data();
    void decodeHexBytes();
    void hexToText_data();
    void hexToText();
    void statusTexts_data();
    void statusTexts();
};

void TestProtocol::crcCheckValue() {
    const char* check = "123456789";
    // Pins the result for the nine-digit check string. An empty span must return 0xFFFF even when
    // given a null pointer.
    QCOMPARE(Crc16(reinterpret_cast<const std::uint8_t*>(check), 9), std::uint16_t(19255));
    QCOMPARE(Crc16(nullptr, 0), std::uint16_t(0xFFFF));
}

void TestProtocol::requestFrames_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("frame");
    // A request frame is ':' followed by the address, the body and a decimal checksum after the
    // last ';'.
    QTest::newRow("value") << 241 << QByteArray("1;0") << Frame(":241;1;0;892");
    QTest::newRow("read serial") << 241 << QByteArray(ReadBody(PAR_SERIAL).c_str())
                                 << Frame(":241;37;00008B;4090");
    QTest::newRow("type to address 0") << 0 << QByteArray("0") << Frame(":0;0;14891");
}

void TestProtocol::requestFrames() {
    QFETCH(int, address);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, frame);
    std::uint8_t out[1512];
    // BuildFrame returns the number of bytes written, which bounds the comparison.
    const int len = BuildFrame(':', address, body.constData(), out, sizeof out);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), len), frame);
}

void TestProtocol::frameRefusesOverflow() {
    std::uint8_t out[20];
    // Worked case: ":241;1;0;892" is 12 characters, and the 0xFF and CR make 14 bytes. A capacity
    // of 14 fits exactly, while 13 returns -1.
    QCOMPARE(BuildFrame(':', 241, "1;0", out, 14), 14);
    QCOMPARE(BuildFrame(':', 241, "1;0", out, 13), -1);
    const std::string longValue(300, 'A');
    // An overlong value gives an empty body rather than a truncated one.
    QVERIFY(WriteBody(PAR_CALIB_ROW0, longValue.c_str()).empty());
}

void TestProtocol::typedBodies_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    char hex[3];
    const std::uint8_t ten = 10;
    // hex receives "0A" plus its NUL, which is the value form WriteBody takes.
    BytesToHex(hex, &ten, 1);
    // A read body is "37;" plus the parameter as six uppercase hex digits. A write body is "38;",
    // the parameter, ';' and the value in hex.
    QTest::newRow("read serial") << QByteArray(ReadBody(PAR_SERIAL).c_str())
                                 << QByteArray("37;00008B");
    QTest::newRow("read row 9") << QByteArray(ReadBody(PAR_CALIB_ROW9).c_str())
                                << QByteArray("37;000079");
    QTest::newRow("write averaging 10")
        << QByteArray(WriteBody(PAR_AVERAGING, hex).c_str()) << QByteArray("38;00000E;0A");
    QTest::newRow("access code") << QByteArray(WriteBody(PAR_ACCESS, kAccessCode).c_str())
                                 << QByteArray("38;000024;C3A9");
}

void TestProtocol::typedBodies() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    QCOMPARE(body, expected);
}

void TestProtocol::parser_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("deliveries"); // "status:address:payload" per reply, '|' between

    using L = QList<QByteArray>;
    const QByteArray type43 = Frame("!241;43;47720");
    QTest::newRow("type 43") << L{type43} << QByteArray("0:241:43");
    QTest::newRow("value") << L{Frame("!241;12.345;40572")} << QByteArray("0:241:12.345");
    QTest::newRow("inner separators stay")
        << L{Frame("!241;1.5;2;32057")} << QByteArray("0:241:1.5;2");
    // A checksum that does not match gives no delivery.
    QTest::newRow("checksum digit changed") << L{Frame("!241;43;47721")} << QByteArray();
    // Leading zeros in the checksum field are still accepted; the row pins the payload delivered
    // in that case.
    QTest::newRow("leading zero checksum")
        << L{Frame("!241;1;0;00892")} << QByteArray("0:241:1;0;0");
    // A '$' reply carries a status code and is delivered at the separator after the code, before
    // any checksum or CR, with an empty payload.
    QTest::newRow("status 4 at its separator")
        << L{QByteArray("\xFF!241;$4;")} << QByteArray("4:241:");
    // Once the status reply is delivered, the digits and CR that follow it bring no second
    // delivery.
    QTest::newRow("status digits absorbed") << L{Frame("!241;$4;20331")} << QByteArray("4:241:");
    QTest::newRow("status 0") << L{Frame("!241;$0;36713")} << QByteArray("0:241:");
    // A status code must have at least one digit and must not exceed 255, just as address 256 is
    // refused.
    QTest::newRow("empty status code") << L{Frame("!241;$;1")} << QByteArray();
    QTest::newRow("status over 255") << L{Frame("!241;$256;1")} << QByteArray();
    QTest::newRow("empty data text") << L{Frame("!241;;55312")} << QByteArray();
    QTest::newRow("no separator") << L{Frame("!241;43")} << QByteArray();
    QTest::newRow("address 256") << L{Frame("!256;43;1")} << QByteArray();
    QTest::newRow("letter in address") << L{Frame("!2a1;43;47720")} << QByteArray();
    // A new 0xFF in the middle of a reply drops the partial reply and starts over.
    QTest::newRow("restart mid reply")
        << L{QByteArray("\xFF!241;4") + type43} << QByteArray("0:241:43");
    // Replies start with '!', and an echoed ':' request is passed over; the next row shows this
    // holds even without a fresh 0xFF.
    QTest::newRow("echoed request skipped")
        << L{QByteArray("\xFF:241;0;0;1234\r") + type43} << QByteArray("0:241:43");
    QTest::newRow("echo in the same frame")
        << L{QByteArray("\xFF:241;0;0;1234\r!241;43;47720\r")} << QByteArray("0:241:43");
    QTest::newRow("two replies in one read")
        << L{type43 + Frame("!241;12.345;40572")} << QByteArray("0:241:43|0:241:12.345");
    QTest::newRow("split across reads")
        << L{type43.left(5), type43.mid(5)} << QByteArray("0:241:43");
    // Bytes before any 0xFF never form a reply.
    QTest::newRow("no start byte") << L{QByteArray("!241;43;47720\r")} << QByteArray();
}

void TestProtocol::parser() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, deliveries);
    QByteArrayList got;
    // Each delivery becomes "status:address:payload", joined by '|'. An empty expected value means
    // nothing was delivered.
    for (const Delivery& d : Feed(chunks))
        got << QByteArray::number(d.status) + ':' + QByteArray::number(d.address) + ':' + d.payload;
    QCOMPARE(got.join('|'), deliveries);
}

void TestProtocol::oversizedDataText() {
    std::uint8_t out[64];
    // The reply is built with BuildFrame so that its checksum is right.
    const int len = BuildFrame('!', 241, "1234567890", out, sizeof out);
    const QByteArray reply(reinterpret_cast<char*>(out), len);
    // data section: everything between "!241;" and CR, held in the payload until the cut
    const std::size_t section = std::size_t(len - 7);
    // The frame needs one byte more than the section. At exactly the section's size the reply is
    // dropped.
    QCOMPARE(Feed({reply}, section + 1, false).size(), 1);
    QCOMPARE(Feed({reply}, section, false).size(), 0);
    // A read longer than the buffer is cut before parsing: the second reply is lost.
    const QByteArray two = Frame("!241;43;47720") + Frame("!241;43;47720");
    // Only the second reply's final CR is cut, and that is enough to lose it.
    QCOMPARE(Feed({two}, std::size_t(two.size() - 1)).size(), 1);
}

void TestProtocol::bytesToHex() {
    const std::uint8_t bytes[] = {0x00, 0xAB, 0xFF};
    char out[7];
    // BytesToHex returns 0, writes uppercase digits and ends with a NUL, so n bytes need 2n+1
    // characters.
    QCOMPARE(BytesToHex(out, bytes, 3), 0);
    QCOMPARE(QByteArray(out), QByteArray("00ABFF"));
    std::uint8_t row[kCalibRowBytes] = {};
    char rowHex[2 * kCalibRowBytes + 1];
    BytesToHex(rowHex, row, kCalibRowBytes);
    // 48 characters is 2 × kCalibRowBytes; zero bytes still print as "00".
    QCOMPARE(qstrlen(rowHex), uint(48));
}

void TestProtocol::hexToBytes_data() {
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QByteArray>("bytes"); // destination starts as 0x55 0x55 0x55 0x55
    QTest::addColumn<int>("produced");
    QTest::newRow("float 1.0") << QByteArray("0000803F") << QByteArray("\x00\x00\x80\x3F", 4) << 4;
    // Three whole bytes are written and the lone trailing digit is ignored. The fourth byte keeps
    // 0x55, and the return value counts only whole bytes.
    QTest::newRow("odd digit count")
        << QByteArray("0000803") << QByteArray("\x00\x00\x80\x55", 4) << 3;
    QTest::newRow("empty") << QByteArray("") << QByteArray("\x55\x55\x55\x55", 4) << 0;
    // Conversion stops at the capacity of 4 bytes.
    QTest::newRow("extra ignored")
        << QByteArray("0102030405") << QByteArray("\x01\x02\x03\x04", 4) << 4;
}

void TestProtocol::hexToBytes() {
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, bytes);
    QFETCH(int, produced);
    std::uint8_t out[4] = {0x55, 0x55, 0x55, 0x55};
    QCOMPARE(HexToBytes(out, hex.constData(), 4), produced);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 4), bytes);
}

void TestProtocol::decodeHexBytes_data() {
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QByteArray>("bytes"); // empty: refused, destination left alone
    QTest::newRow("float 1.0") << QByteArray("0000803F") << QByteArray("\x00\x00\x80\x3F", 4);
    QTest::newRow("lower case") << QByteArray("0000803f") << QByteArray("\x00\x00\x80\x3F", 4);
    QTest::newRow("extra ignored") << QByteArray("0102030405") << QByteArray("\x01\x02\x03\x04", 4);
    // DecodeHexBytes is all or nothing. Too few digits, a non-hex character or a blank is refused
    // and nothing is written, while lowercase digits are accepted.
    QTest::newRow("short") << QByteArray("0000803") << QByteArray();
    QTest::newRow("empty") << QByteArray("") << QByteArray();
    QTest::newRow("no digit") << QByteArray("0000G03F") << QByteArray();
    QTest::newRow("blank") << QByteArray("00 0803F") << QByteArray();
}

void TestProtocol::decodeHexBytes() {
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, bytes);
    std::uint8_t out[4] = {0x55, 0x55, 0x55, 0x55};
    // The return value must be true exactly in the rows that expect bytes.
    QCOMPARE(DecodeHexBytes(out, hex.constData(), 4), !bytes.isEmpty());
    const QByteArray expected = bytes.isEmpty() ? QByteArray(4, '\x55') : bytes;
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 4), expected);
}

void TestProtocol::hexToText_data() {
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("version") << QByteArray("312E3035") << QByteArray("1.05");
    // As with HexToBytes, an odd trailing digit is dropped.
    QTest::newRow("odd digit count") << QByteArray("312E303") << QByteArray("1.0");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
}

void TestProtocol::hexToText() {
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, text);
    QCOMPARE(QByteArray::fromStdString(HexToText(hex.constData())), text);
}

void TestProtocol::statusTexts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("EZERO") << int(EZERO) << "Успешное завершение.";
    QTest::newRow("ENOCMD") << int(ENOCMD) << "Команда не найдена.";
    QTest::newRow("ENOMEM") << int(ENOMEM_) << "Нехватает памяти.";
    // The expected text keeps the trailing blank exactly as StatusText returns it.
    QTest::newRow("EBADF trailing blank") << int(EBADF_) << "Недопустимый идентификатор ";
    QTest::newRow("IEMFILE") << int(IEMFILE) << "Слишком много открытых файлов";
    // Codes missing from the table, here 14 and -1, get the generic text.
    QTest::newRow("unknown") << 14 << "Неизвестный код ошибки VELT!";
    QTest::newRow("negative") << -1 << "Неизвестный код ошибки VELT!";
}

void TestProtocol::statusTexts() {
    QFETCH(int, code);
    QFETCH(QString, text);
    // StatusText returns UTF-8 bytes, so the text is decoded before it is compared.
    QCOMPARE(QString::fromUtf8(StatusText(code)), text);
}

// The tests need no application object, so the appless main is enough.
QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
