/*
 * Tests TVaComm against pseudo-terminals. Each test builds a Pty, whose slave device is linked
 * under PortNames::LinkFolder() as COMn, then opens TVaComm on the matching \\.\COMn name at 1200
 * baud, and drives or inspects the line from the master side. initTestCase must run first: it sets
 * XDG_RUNTIME_DIR to a temporary folder and then creates the link folder. Every test uses its own
 * port number, 250 to 254, so no two tests share a link name, and each Pty removes its link when
 * destroyed.
 */
#include "PortNames.h"
#include "TVaComm.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo-terminal published as COMn, with the test on the master side.
class Pty {
public:
    // If opening, granting or unlocking the master fails, link_ stays empty and no link is made,
    // so valid() reports false and the test stops before it touches TVaComm.
    explicit Pty(int port) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        link_ = PortNames::LinkFolder() + QStringLiteral("/COM%1").arg(port);
        // QFile::link does not replace an existing file, so a link left under the same COMn name
        // is removed first.
        QFile::remove(link_);
        QFile::link(QString::fromLocal8Bit(ptsname(master_)), link_);
    }
    ~Pty() {
        Close();
        QFile::remove(link_);
    }
    bool valid() const { return master_ >= 0 && QFileInfo::exists(link_); }
    // The master reports the line settings of the slave side.
    termios Settings() const {
        // Zero-initialised so that a failed tcgetattr yields speed 0 and empty flags, which the
        // speed comparisons in lineSettings reject.
        termios t{};
        tcgetattr(master_, &t);
        return t;
    }
    void Write(const QByteArray& bytes) const {
        // A short write is not retried and fails the check. QVERIFY only returns from this helper,
        // so the calling test carries on.
        QVERIFY(::write(master_, bytes.constData(), size_t(bytes.size())) == bytes.size());
    }
    // Setting master_ to -1 makes a second Close do nothing, such as the destructor's after
    // hangUpClosesPort.
    void Close() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    QString link_;
};

} // namespace

class TestVaComm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lineSettings();
    void eventOnCarriageReturn_data();
    void eventOnCarriageReturn();
    void eventNotReentered();
    void outputQueueLimit();
    void hangUpClosesPort();

private:
    void OpenOn(TVaComm& comm, int port);
    QTemporaryDir runtime_;
};

void TestVaComm::initTestCase() {
    QVERIFY(runtime_.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    QVERIFY(QDir().mkpath(PortNames::LinkFolder()));
}

void TestVaComm::OpenOn(TVaComm& comm, int port) {
    comm.SetPortNum(port);
    comm.SetDeviceName(QStringLiteral("\\\\.\\COM%1").arg(port));
    comm.SetBaudrate(TVaComm::brUser);
    comm.SetUserBaudrate(1200);
    comm.Open();
    QVERIFY(comm.Active());
}

// Besides 1200 baud both ways, the slave must be 8N1 with no hardware or software flow control and
// no CR-to-NL mapping, so carriage returns arrive unchanged for eventOnCarriageReturn.
void TestVaComm::lineSettings() {
    Pty pty(250);
    QVERIFY(pty.valid());
    TVaComm comm;
    OpenOn(comm, 250);
    const termios t = pty.Settings();
    QCOMPARE(cfgetospeed(&t), speed_t(B1200));
    QCOMPARE(cfgetispeed(&t), speed_t(B1200));
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(t.c_iflag & (IXON | IXOFF | ICRNL), tcflag_t(0));
}

// Each piece is written separately, and each entry of events is what one OnRxFlag call reads. Two
// lines arriving together give one event holding both, so an event follows an arrival that
// contains a carriage return, not each line.
void TestVaComm::eventOnCarriageReturn_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<QByteArray>>("events");
    using L = QList<QByteArray>;
    QTest::newRow("no CR, no event") << L{"!241;43"} << L{};
    QTest::newRow("one line") << L{"!241;43;47720\r"} << L{"!241;43;47720\r"};
    QTest::newRow("line in two pieces") << L{"!241;43", ";47720\r"} << L{"!241;43;47720\r"};
    QTest::newRow("two lines in one piece") << L{"a\rb\r"} << L{"a\rb\r"};
    QTest::newRow("two lines apart") << L{"a\r", "b\r"} << L{"a\r", "b\r"};
}

void TestVaComm::eventOnCarriageReturn() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<QByteArray>, events);
    Pty pty(251);
    QVERIFY(pty.valid());
    TVaComm comm;
    QList<QByteArray> seen;
    comm.OnRxFlag = [&] { seen << comm.ReadText(); };
    OpenOn(comm, 251);

    for (const QByteArray& piece : pieces) {
        pty.Write(piece);
        QTest::qWait(50); // each piece arrives on its own
    }
    // For the no-event row this passes at once, with both sizes 0. The extra wait lets any late or
    // surplus event show up before the lists are compared.
    QTRY_COMPARE(seen.size(), events.size());
    QTest::qWait(50);
    QCOMPARE(seen, events);
}

void TestVaComm::eventNotReentered() {
    Pty pty(252);
    QVERIFY(pty.valid());
    TVaComm comm;
    QList<QByteArray> seen;
    int depth = 0, maxDepth = 0;
    // depth counts nested handler calls. maxDepth stays 1 only if the second line's event waits
    // until the first call returns.
    comm.OnRxFlag = [&] {
        maxDepth = std::max(maxDepth, ++depth);
        seen << comm.ReadText();
        if (seen.size() == 1) {
            // As behind a modal box: the event loop runs while the next line arrives.
            pty.Write("second\r");
            QTest::qWait(150);
        }
        --depth;
    };
    OpenOn(comm, 252);

    pty.Write("first\r");
    QTRY_COMPARE(seen.size(), 2);
    QCOMPARE(maxDepth, 1);
    QCOMPARE(seen, (QList<QByteArray>{"first\r", "second\r"}));
}

// A closed port takes nothing. An open one takes exactly OutputQueueSize bytes in one call, and a
// single byte more throws std::runtime_error.
void TestVaComm::outputQueueLimit() {
    Pty pty(253);
    QVERIFY(pty.valid());
    TVaComm comm;
    const QByteArray block(TVaComm::OutputQueueSize, 'x');
    QCOMPARE(comm.WriteBuf(block.constData(), 1), 0); // closed
    OpenOn(comm, 253);
    QCOMPARE(comm.WriteBuf(block.constData(), int(block.size())), int(block.size()));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, comm.WriteBuf("y", 1));
}

// Closing the master hangs up the slave. The port must go inactive by itself and report between 1
// and 9 LineError signals over the next 200 ms. Afterwards it must read nothing and accept no
// bytes.
void TestVaComm::hangUpClosesPort() {
    Pty pty(254);
    QVERIFY(pty.valid());
    TVaComm comm;
    QSignalSpy errors(&comm, &TVaComm::LineError);
    OpenOn(comm, 254);

    pty.Close(); // the adapter is pulled out
    QTRY_VERIFY(!comm.Active());
    QTest::qWait(200);
    // Qt 6.4 reports a hung-up line over and over while the port stays open.
    QVERIFY2(errors.size() >= 1 && errors.size() < 10,
             qPrintable(QStringLiteral("%1 line errors").arg(errors.size())));
    QCOMPARE(comm.ReadText(), QByteArray());
    QCOMPARE(comm.WriteBuf("x", 1), 0);
}

QTEST_GUILESS_MAIN(TestVaComm)
#include "tst_vacomm.moc"
