/*
 * Drives the Instrument class over a pseudo-terminal that ScriptedInstrument publishes as a COMn
 * link in PortNames::LinkFolder, so Open reaches it by a port name. ScriptedInstrument records
 * each line Instrument writes and answers from per-command reply lists. This lets the tests check
 * the exact command order of identification, set-point, start, polling and stop, the failure
 * reports for silence, unreadable replies and a lost port, and how MakeSafe confirms the output is
 * off. initTestCase must run first because it redirects the XDG variables and creates the link
 * folder. Each test uses its own port number so links never collide.
 */
#include "Instrument.h"
#include "PortNames.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <stdlib.h>
#include <unistd.h>

namespace {

// An instrument played by the test: a pseudo-terminal published as COMn whose master side
// records every line the instrument object sends and answers the ones it has replies for.
class ScriptedInstrument {
public:
    // O_NONBLOCK lets Take read until EAGAIN instead of blocking. If opening, granting or
    // unlocking fails, the constructor returns early with no link, and valid() reports false.
    explicit ScriptedInstrument(int port) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        link_ = PortNames::LinkFolder() + QStringLiteral("/COM%1").arg(port);
        // A link left over from an earlier run would make QFile::link fail, so any existing link
        // is removed first.
        QFile::remove(link_);
        QFile::link(QString::fromLocal8Bit(ptsname(master_)), link_);
        notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Take(); });
    }
    ~ScriptedInstrument() {
        // Unplug closes the master before the link is removed. After a test has already called
        // Unplug, the second call closes nothing because master_ is -1.
        Unplug();
        QFile::remove(link_);
    }
    // Also false after Unplug, since master_ is then -1.
    bool valid() const { return master_ >= 0 && QFileInfo::exists(link_); }

    // Replies to a command, one per time it is asked; the last one stays.
    void Answer(const QByteArray& command, const QList<QByteArray>& replies) {
        // An empty list still records the command but never answers it, which is how the silent
        // cases are played.
        replies_[command] = replies;
    }
    void Unplug() {
        // The notifier is dropped before the descriptor is closed, so it never watches a closed
        // descriptor.
        notifier_.reset();
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }
    // Every complete line received, without its '\n', in arrival order, whether answered or not.
    QList<QByteArray> lines;

private:
    void Take() {
        char buf[256];
        ssize_t n;
        // Drains everything readable now. A partial line stays in pending_ until its '\n' arrives
        // in a later call.
        while ((n = ::read(master_, buf, sizeof buf)) > 0)
            pending_.append(buf, n);
        qsizetype at;
        while ((at = pending_.indexOf('\n')) >= 0) {
            const QByteArray line = pending_.left(at);
            pending_.remove(0, at + 1);
            lines << line;
            // Matching is byte-exact on the whole line. A command ending in "\r\n" would keep its
            // '\r' and find no reply, which suits the scpi profile's "\n" line end.
            auto reply = replies_.find(line);
            if (reply == replies_.end() || reply->isEmpty())
                continue;
            // With the replies {"1000.0", "999.5", "640.2"}, the asks get 1000.0, then 999.5, then
            // 640.2 on every ask after that.
            const QByteArray text =
                (reply->size() > 1 ? reply->takeFirst() : reply->first()) + "\n";
            QVERIFY(::write(master_, text.constData(), size_t(text.size())) == text.size());
        }
        // End of file, or an error other than EAGAIN, means no more data will come. The notifier
        // is disabled so it stops firing on that descriptor.
        if (n == 0 || (n < 0 && errno != EAGAIN))
            notifier_->setEnabled(false);
    }

    int master_ = -1;
    QString link_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QByteArray pending_;
    QHash<QByteArray, QList<QByteArray>> replies_;
};

using Lines = QList<QByteArray>;

} // namespace

class TestInstrument : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void identify();
    void setStartRead();
    void missingPort();
    void faults_data();
    void faults();
    void makeSafe_data();
    void makeSafe();

private:
    InstrumentProfile Scpi(int timeoutMs = 1000);
    QTemporaryDir home_;
};

void TestInstrument::initTestCase() {
    QVERIFY(home_.isValid());
    // The environment is redirected before LinkFolder is first called. The folder is created
    // because every link is made inside it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(home_.filePath(QStringLiteral("system"))));
    QVERIFY(QDir().mkpath(PortNames::LinkFolder()));
}

InstrumentProfile TestInstrument::Scpi(int timeoutMs) {
    InstrumentProfile profile;
    QString error;
    // A missing profile only warns, so the test goes on with a default profile and fails at its
    // own checks.
    if (!LoadInstrumentProfile(QStringLiteral("scpi"), &profile, &error))
        qWarning("%s", qPrintable(error));
    profile.timeoutMs = timeoutMs;
    return profile;
}

void TestInstrument::identify() {
    ScriptedInstrument scripted(240);
    QVERIFY(scripted.valid());
    scripted.Answer("*IDN?", {"ACME,PC-3000,1234,1.02"});
    Instrument instrument(Scpi());
    QSignalSpy identified(&instrument, &Instrument::identified);
    QSignalSpy failed(&instrument, &Instrument::failed);
    QString error;
    QVERIFY2(instrument.Open(QStringLiteral("COM240"), &error), qPrintable(error));
    instrument.Identify();
    // identified comes once the *IDN? reply is read. The setup line may arrive after it, so the
    // line check below has to wait.
    QVERIFY(identified.wait(5000));
    QCOMPARE(identified.first().first().toString(), QStringLiteral("ACME,PC-3000,1234,1.02"));
    // Only an instrument that answered is set up.
    QTRY_COMPARE(scripted.lines, (Lines{"*IDN?", ":UNIT:PRES KPA"}));
    QCOMPARE(failed.count(), 0);
}

void TestInstrument::setStartRead() {
    ScriptedInstrument scripted(241);
    QVERIFY(scripted.valid());
    scripted.Answer("*IDN?", {"ACME"});
    // Three replies in different forms. The third, in exponent form, also answers every later
    // poll.
    scripted.Answer(":SENS:PRES?", {":SENS:PRES 1000.0021", "999.9987", "+1.0000021E+03"});
    Instrument instrument(Scpi());
    QSignalSpy identified(&instrument, &Instrument::identified);
    QSignalSpy readings(&instrument, &Instrument::reading);
    QSignalSpy failed(&instrument, &Instrument::failed);
    QString error;
    QVERIFY2(instrument.Open(QStringLiteral("COM241"), &error), qPrintable(error));
    instrument.Identify();
    QVERIFY(identified.wait(5000));
    // Identification alone does not count as driving the output.
    QVERIFY(!instrument.Driven());
    instrument.SetPoint(1000);
    instrument.Start();
    instrument.StartPolling();
    QTRY_VERIFY_WITH_TIMEOUT(readings.count() >= 3, 10000);
    instrument.StopPolling();
    instrument.Stop();
    QCOMPARE(readings.at(0).first().toDouble(), 1000.0021);
    QCOMPARE(readings.at(1).first().toDouble(), 999.9987);
    // The third reply, +1.0000021E+03, reads as the same 1000.0021 as the first.
    QCOMPARE(readings.at(2).first().toDouble(), 1000.0021);
    QTRY_COMPARE(scripted.lines.last(), QByteArray(":OUTP:STAT OFF"));
    // The set-point command comes ahead of the output-on command, and polling begins only after
    // both.
    QCOMPARE(scripted.lines.mid(0, 5),
             (Lines{"*IDN?", ":UNIT:PRES KPA", ":SOUR:PRES 1000", ":OUTP:STAT ON", ":SENS:PRES?"}));
    QCOMPARE(failed.count(), 0);
    // Stop alone leaves Driven() true; in makeSafe, only a confirmed MakeSafe clears it.
    QVERIFY(instrument.Driven());
}

void TestInstrument::missingPort() {
    Instrument instrument(Scpi());
    QString error;
    // No link exists for COM239, so Open fails and the error must name the port.
    QVERIFY(!instrument.Open(QStringLiteral("COM239"), &error));
    QVERIFY2(error.contains(QLatin1String("COM239")), qPrintable(error));
}

void TestInstrument::faults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("stopReaches"); // whether the stop sent after the failure arrives
    // This row has no reply list, so each poll goes unanswered until the 300 ms time-out that
    // faults sets through Scpi(300).
    QTest::newRow("silent") << "silent"
                            << "no reply to \":SENS:PRES?\" within 300 ms" << true;
    // The first poll reads 1000.5. The second gets an SCPI error line, which is not a reading.
    QTest::newRow("garbage") << "garbage"
                             << "unreadable reply" << true;
    // The master is closed after the first reading, so the stop written later is never recorded.
    QTest::newRow("unplugged") << "unplug"
                               << "the port is lost" << false;
}

void TestInstrument::faults() {
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(bool, stopReaches);
    ScriptedInstrument scripted(242);
    QVERIFY(scripted.valid());
    if (fault == QLatin1String("garbage"))
        scripted.Answer(":SENS:PRES?", {"1000.5", "-113,\"Undefined header\""});
    else if (fault == QLatin1String("unplug"))
        scripted.Answer(":SENS:PRES?", {"1000.5"});
    // Without Identify no setup line is sent, so the first lines recorded are the polls.
    Instrument instrument(Scpi(300));
    QSignalSpy readings(&instrument, &Instrument::reading);
    QSignalSpy failed(&instrument, &Instrument::failed);
    QString error;
    QVERIFY2(instrument.Open(QStringLiteral("COM242"), &error), qPrintable(error));
    instrument.StartPolling();
    if (fault == QLatin1String("unplug")) {
        // Unplugging only after a reading shows that the port worked before it was lost.
        QVERIFY(readings.wait(5000));
        scripted.Unplug();
    }
    QVERIFY(failed.wait(5000));
    QCOMPARE(failed.count(), 1);
    QVERIFY2(failed.first().first().toString().contains(reason),
             qPrintable(failed.first().first().toString()));

    // Nothing more is asked once failed, but the stop still goes out while the port is there.
    const qsizetype asked = scripted.lines.size();
    instrument.Stop();
    // Waiting two poll intervals gives any polling that had not stopped the time to show up as
    // extra lines.
    QTest::qWait(2 * Instrument::kPollIntervalMs);
    QCOMPARE(scripted.lines.size(), asked + (stopReaches ? 1 : 0));
    if (stopReaches)
        QCOMPARE(scripted.lines.last(), QByteArray(":OUTP:STAT OFF"));
    // Neither the stop nor the wait raises a second failure.
    QCOMPARE(failed.count(), 1);
}

// The end of a run: stop (and vent) go out, and the output is seen off by the output query or by
// the pressure falling; what cannot be seen is sent again, then given up as unconfirmed.
void TestInstrument::makeSafe_data() {
    QTest::addColumn<QByteArray>("profile"); // lines added to the scpi profile's own
    QTest::addColumn<QByteArray>("query");   // what confirms
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<bool>("unplug");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<int>("stops"); // stop commands sent
    QTest::addColumn<QString>("detail");
    const QByteArray off = ":OUTP:STAT OFF";
    QTest::newRow("output query answers off") << QByteArray() << QByteArray(":OUTP:STAT?")
                                              << QList<QByteArray>{off} << false << true << 1 << "";
    // An ON answer makes the stop go out again, and the next query answers OFF.
    QTest::newRow("still on, then off")
        << QByteArray() << QByteArray(":OUTP:STAT?") << QList<QByteArray>{":OUTP:STAT ON", off}
        << false << true << 2 << "";
    // With no answer at all, the stop is sent three times in all before MakeSafe gives up as
    // unconfirmed.
    QTest::newRow("silent") << QByteArray() << QByteArray(":OUTP:STAT?") << QList<QByteArray>{}
                            << false << false << 3 << "no reply to \":OUTP:STAT?\"";
    // The port is closed before MakeSafe, so no line is recorded and the detail names the port.
    QTest::newRow("unplugged") << QByteArray() << QByteArray(":OUTP:STAT?") << QList<QByteArray>{}
                               << true << false << 0 << "COM243";
    QTest::newRow("vent after stop")
        << QByteArray("vent = :SOUR:VENT 1\n") << QByteArray(":OUTP:STAT?")
        << QList<QByteArray>{off} << false << true << 1 << "";
    // An empty output? key leaves the profile with no output query, so readings are used instead.
    // The replies 1000.0, 999.5 and then 640.2 show the pressure falling.
    QTest::newRow("no query: the pressure falls")
        << QByteArray("output? =\n") << QByteArray(":SENS:PRES?")
        << QList<QByteArray>{"1000.0", "999.5", "640.2"} << false << true << 1 << "";
    QTest::newRow("no query: already at rest")
        << QByteArray("output? =\n") << QByteArray(":SENS:PRES?") << QList<QByteArray>{"0.05"}
        << false << true << 1 << "";
    // The single reply 1000.0 stays for every poll, so the pressure never falls. Three stops go
    // out before the detail reports it.
    QTest::newRow("no query: the pressure stays")
        << QByteArray("output? =\n") << QByteArray(":SENS:PRES?") << QList<QByteArray>{"1000.0"}
        << false << false << 3 << "stayed at 1000 kPa";
}

void TestInstrument::makeSafe() {
    QFETCH(QByteArray, profile);
    QFETCH(QByteArray, query);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(bool, unplug);
    QFETCH(bool, confirmed);
    QFETCH(int, stops);
    QFETCH(QString, detail);
    QFile shipped(FindInstrumentProfile(QStringLiteral("scpi")));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QFile file(home_.filePath(QStringLiteral("safe.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A key given twice: QSettings keeps the last.
    file.write(shipped.readAll() + "timeout_ms = 300\n" + profile);
    file.close();
    InstrumentProfile read;
    QString error;
    QVERIFY2(ReadInstrumentProfile(file.fileName(), &read, &error), qPrintable(error));

    ScriptedInstrument scripted(243);
    QVERIFY(scripted.valid());
    scripted.Answer(query, replies);
    Instrument instrument(read);
    QVERIFY2(instrument.Open(QStringLiteral("COM243"), &error), qPrintable(error));
    instrument.SetPoint(1000);
    instrument.Start();
    // Without Identify, only the set-point and start lines are sent. Waiting for both makes sure
    // they are recorded before a row unplugs the port.
    QTRY_COMPARE(scripted.lines.size(), 2);
    if (unplug)
        scripted.Unplug();
    QSignalSpy safe(&instrument, &Instrument::madeSafe);
    instrument.MakeSafe(0.25);
    QVERIFY(safe.wait(15000));
    QCOMPARE(safe.count(), 1);
    QCOMPARE(safe.first().at(0).toBool(), confirmed);
    QVERIFY2(safe.first().at(1).toString().contains(detail),
             qPrintable(safe.first().at(1).toString()));
    // An unconfirmed end leaves the output counted as driven.
    QCOMPARE(instrument.Driven(), !confirmed);
    QCOMPARE(scripted.lines.count(":OUTP:STAT OFF"), stops);
    if (stops == 0)
        return;
    // Right after the first stop comes the confirming query. When the profile has a vent command,
    // the vent line comes first and then the query.
    const qsizetype stop = scripted.lines.indexOf(":OUTP:STAT OFF");
    if (read.vent.isEmpty())
        QCOMPARE(scripted.lines.value(stop + 1), query);
    else
        QCOMPARE(scripted.lines.mid(stop + 1, 2), (Lines{read.vent.toLatin1(), query}));
}

QTEST_GUILESS_MAIN(TestInstrument)
#include "tst_instrument.moc"
