// The store's behaviours, each run against SQLite and against a throwaway PostgreSQL server:
// history and due dates, certificate numbers, the audit trail and its check, a server that goes
// away, imports, a newer schema and hostile text.
#include "CliProcess.h"
#include "PgCluster.h"
#include "RecordFixtures.h"
#include "Store.h"
#include "StoreEntry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>

namespace {

// One run for historyAndDue. kind picks a verification report with a pass or fail verdict, or a
// calibration record, and daysAgo sets its finish time that many days before the test's now.
struct RunSpec {
    QString kind; // "pass", "fail" (verifications) or "calibration"
    int daysAgo = 0;
};

// The JSON vesk-cli printed.
QJsonObject JsonOut(const CliResult& result) {
    // Output that is not a JSON object gives an empty object, so a later value() is undefined and
    // the comparison fails instead of crashing.
    return QJsonDocument::fromJson(result.out).object();
}

// A report of transducer 00012345.
ReportSpec Spec(const QDateTime& finished, bool pass = true) {
    // Only finished and pass are set; every other field keeps ReportSpec's defaults.
    ReportSpec spec;
    spec.finished = finished;
    spec.pass = pass;
    return spec;
}

QString Text(const QByteArray& bytes) {
    return QString::fromUtf8(bytes);
}

} // namespace

// This lets QList<RunSpec> serve as a QTest column type.
Q_DECLARE_METATYPE(QList<RunSpec>)

class TestStore : public QObject {
    Q_OBJECT
private slots:
    // The global data's two rows make every test run once against SQLite and once against
    // PostgreSQL. Postgres() reads the current row.
    void initTestCase_data();
    void initTestCase();
    void init();
    void cleanup();
    void historyAndDue_data();
    void historyAndDue();
    void registerAndInterval();
    void twoBenchesAtOnce();
    void auditTampering_data();
    void auditTampering();
    void serverAway();
    void replayedEntryEnteredOnce();
    void importTwice();
    void newerSchemaRefused();
    void hostileText_data();
    void hostileText();

private:
    bool Postgres() const;
    StoreOptions Options() const;
    std::unique_ptr<Store> OpenStore() const;
    CliResult Cli(QStringList args) const;
    QString DataRoot() const { return home_->filePath(QStringLiteral("data/vesk")); }
    // Runs statements by hand, as someone with the database's password would.
    bool Sql(const QStringList& statements, QString* error = nullptr) const;
    QStringList AllowEdits() const;
    int AuditRows() const;

    // One server serves the whole test object, whatever store the current row uses.
    PgCluster cluster_;
    // Replaced in init for each test and row, so no test sees files or a SQLite database left by
    // another.
    std::unique_ptr<QTemporaryDir> home_;
    // The SQLite file path, or for PostgreSQL the connection text that CreateDatabase filled in.
    QString location_;
};

void TestStore::initTestCase_data() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void TestStore::initTestCase() {
    QString error;
    // The server is started even before SQLite rows, so later PostgreSQL rows only have to create
    // a database.
    QVERIFY2(cluster_.Start(&error), qPrintable(error));
}

bool TestStore::Postgres() const {
    QFETCH_GLOBAL(bool, postgres);
    return postgres;
}

void TestStore::init() {
    // Assigning a new directory deletes the previous one along with the old test's store files.
    home_ = std::make_unique<QTemporaryDir>();
    QVERIFY(home_->isValid());
    QString error;
    // For PostgreSQL, CreateDatabase overwrites this path with the new database's connection text.
    location_ = DataRoot() + QStringLiteral("/vesk.sqlite");
    if (Postgres())
        QVERIFY2(cluster_.CreateDatabase(&location_, &error), qPrintable(error));
}

void TestStore::cleanup() {
    QString error;
    // A test that stopped the server leaves it running for the next.
    QVERIFY2(cluster_.Start(&error) || error.isEmpty(), qPrintable(error));
}

StoreOptions TestStore::Options() const {
    StoreOptions options;
    // Every Store opened by the tests uses this location and data root, bench name bench-a and a
    // default LabConfig.
    options.location = location_;
    options.dataRoot = DataRoot();
    options.lab = LabConfig();
    options.bench = QStringLiteral("bench-a");
    return options;
}

std::unique_ptr<Store> TestStore::OpenStore() const {
    QString error;
    std::unique_ptr<Store> store = Store::Open(Options(), &error);
    // Open returns null on failure; the reason goes to the log, and callers test the pointer.
    if (!store)
        qWarning("%s", qPrintable(error));
    return store;
}

CliResult TestStore::Cli(QStringList args) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home_->filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       home_->filePath(QStringLiteral("config")));
    environment.remove(QStringLiteral("VESK_STORE"));
    // --store is added last so that every CLI call works on this test's store. args is taken by
    // value, so the caller's list stays unchanged.
    return RunCli(args << QStringLiteral("--store") << location_, QByteArray(), environment);
}

bool TestStore::Sql(const QStringList& statements, QString* error) const {
    // The connection name is fixed. The handle lives in the inner scope so it is destroyed before
    // removeDatabase, which Qt expects for a connection no longer in use.
    const QString name = QStringLiteral("by-hand");
    bool done = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(
            Postgres() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
        if (Postgres())
            db.setConnectOptions(location_);
        else
            db.setDatabaseName(location_);
        done = db.open();
        for (const QString& sql : statements) {
            QSqlQuery query(db);
            // After the first failure the remaining statements are skipped and only the first
            // error is kept. A failed open skips them all and leaves error untouched.
            if (done && !query.exec(sql)) {
                done = false;
                if (error)
                    *error = query.lastError().text();
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

// What it takes to get past the audit trail's refusal of edits.
QStringList TestStore::AllowEdits() const {
    // PostgreSQL can disable the user triggers on audit. SQLite cannot, so its two triggers are
    // dropped by name.
    if (Postgres())
        return {QStringLiteral("ALTER TABLE audit DISABLE TRIGGER USER")};
    return {QStringLiteral("DROP TRIGGER audit_no_update"),
            QStringLiteral("DROP TRIGGER audit_no_delete")};
}

int TestStore::AuditRows() const {
    const std::unique_ptr<Store> store = OpenStore();
    QList<AuditRow> rows;
    QString error;
    // It gives -1 when the store cannot be opened or Audit fails, so any comparison with a real
    // count then fails.
    return store && store->Audit({}, &rows, &error) ? int(rows.size()) : -1;
}

void TestStore::historyAndDue_data() {
    QTest::addColumn<QList<RunSpec>>("runs"); // recorded in this order
    QTest::addColumn<int>("interval");        // 0: lab.ini's 365
    QTest::addColumn<int>("dueInDays");       // INT_MIN: never passed
    QTest::addColumn<bool>("dueWithin30");
    // The due date is the last pass plus the interval: 100 days ago plus 365 gives 265 days from
    // now, outside 30.
    QTest::newRow("a pass sets the due date") << QList<RunSpec>{{"pass", 100}} << 0 << 265 << false;
    // 400 days ago plus 365 is 35 days past, and the failure 10 days ago does not move it.
    QTest::newRow("a later failure keeps the last pass")
        << QList<RunSpec>{{"pass", 400}, {"fail", 10}} << 0 << -35 << true;
    // A calibration alone leaves the due date empty, yet the transducer is still listed as due.
    QTest::newRow("a calibration alone is no pass")
        << QList<RunSpec>{{"calibration", 5}} << 0 << INT_MIN << true;
    // The newest pass was 10 days ago, and 365 − 10 = 355. The calibration 301 days ago changes
    // nothing.
    QTest::newRow("the newest pass counts, recorded in any order")
        << QList<RunSpec>{{"pass", 10}, {"pass", 300}, {"calibration", 301}} << 0 << 355 << false;
    // 350 days ago plus 365 leaves 15 days, within 30.
    QTest::newRow("due soon") << QList<RunSpec>{{"pass", 350}} << 0 << 15 << true;
    // With 90 days, the pass 100 days ago fell due 10 days ago.
    QTest::newRow("a shorter interval makes it overdue")
        << QList<RunSpec>{{"pass", 100}} << 90 << -10 << true;
}

void TestStore::historyAndDue() {
    QFETCH(QList<RunSpec>, runs);
    QFETCH(int, interval);
    QFETCH(int, dueInDays);
    QFETCH(bool, dueWithin30);
    const QString serial = QStringLiteral("00012345");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::unique_ptr<Store> store = OpenStore();
    QVERIFY(store && store->Online());
    QList<QPair<QDateTime, QString>> written;
    for (const RunSpec& run : runs) {
        const QDateTime time = now.addDays(-run.daysAgo);
        const bool calibration = run.kind == QLatin1String("calibration");
        const QString path =
            calibration ? WriteCalibrationRecord(DataRoot(), serial, time, RecordOutcome::Written)
                        : WriteVerificationReport(DataRoot(), Spec(time, run.kind == "pass"));
        QVERIFY(!path.isEmpty());
        const StoreWrite write =
            store->RecordFile(calibration ? RunKind::Calibration : RunKind::Verification, path);
        QVERIFY2(write.outcome == StoreWrite::Outcome::Stored, qPrintable(write.text));
        written.append({time, path});
    }
    if (interval > 0)
        QCOMPARE(store->SetInterval(serial, interval).outcome, StoreWrite::Outcome::Stored);
    // Newest first, the order history --json must list, whatever order the runs were recorded in.
    std::sort(written.begin(), written.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });

    const CliResult history = Cli({QStringLiteral("history"), serial, QStringLiteral("--json")});
    QCOMPARE(history.exitCode, 0);
    const QJsonArray rows = JsonOut(history).value(QStringLiteral("runs")).toArray();
    QCOMPARE(rows.size(), written.size());
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i].toObject().value(QStringLiteral("path")).toString(), written[i].second);

    QList<DueRow> due;
    QString error;
    // A horizon five years ahead lists the single transducer whatever its due date. The CLI's due
    // without --within lists it only when dueWithin30 says so.
    QVERIFY2(store->Due(now.addYears(5), &due, &error), qPrintable(error));
    QCOMPARE(due.size(), 1);
    // Both sides start from the same now, so the store's due date must equal finish time plus
    // interval exactly, in StoreTime's text. INT_MIN rows expect an empty text.
    QCOMPARE(due[0].dueUtc, dueInDays == INT_MIN ? QString() : StoreTime(now.addDays(dueInDays)));
    const CliResult soon = Cli({QStringLiteral("due"), QStringLiteral("--json")});
    QCOMPARE(soon.exitCode, 0);
    const QJsonArray listed = JsonOut(soon).value(QStringLiteral("transducers")).toArray();
    QCOMPARE(listed.size(), dueWithin30 ? 1 : 0);
}

void TestStore::registerAndInterval() {
    const std::unique_ptr<Store> store = OpenStore();
    QVERIFY(store && store->Online());
    ReferenceStandard reference{QStringLiteral("ДМ-1"),
                                QStringLiteral("123"),
                                QStringLiteral("C-1/2025"),
                                QStringLiteral("2025-01-10"),
                                QStringLiteral("2026-01-10"),
                                QStringLiteral("0.01% rdg + 0.005 kPa"),
                                2.0};
    // The first registration adds a row, the identical second one adds none, and the third, with a
    // new due date, adds one.
    QCOMPARE(store->RegisterReference(reference).outcome, StoreWrite::Outcome::Stored);
    QCOMPARE(store->RegisterReference(reference).outcome, StoreWrite::Outcome::Stored);
    reference.due = QStringLiteral("2026-06-01");
    QCOMPARE(store->RegisterReference(reference).outcome, StoreWrite::Outcome::Stored);
    const QString serial = QStringLiteral("00012345");
    // 180 twice and then 90: the repeat adds no row, so two interval rows result.
    for (int days : {180, 180, 90})
        QCOMPARE(store->SetInterval(serial, days).outcome, StoreWrite::Outcome::Stored);

    QList<AuditRow> rows;
    QString error;
    QVERIFY2(store->Audit({}, &rows, &error), qPrintable(error));
    QStringList events;
    QList<QJsonObject> details;
    for (const AuditRow& row : rows) {
        events << row.event;
        details << QJsonDocument::fromJson(row.details.toUtf8()).object();
    }
    // The same values again change nothing, and leave no row.
    QCOMPARE(events, (QStringList{"reference changed", "reference changed", "interval changed",
                                  "interval changed"}));
    // A first registration has no old value; the third keeps both due dates, old and new.
    QVERIFY(details[0].value("old").isNull());
    QCOMPARE(details[1].value("old").toObject().value("due").toString(), "2026-01-10");
    QCOMPARE(details[1].value("new").toObject().value("due").toString(), "2026-06-01");
    QVERIFY(details[2].value("interval_days").toObject().value("old").isNull());
    QCOMPARE(details[3].value("interval_days").toObject().value("old").toInt(), 180);
    QCOMPARE(details[3].value("interval_days").toObject().value("new").toInt(), 90);
    // rows[2] is the first interval change, and interval rows carry the transducer's serial.
    QCOMPARE(rows[2].serial, serial);

    QList<ReferenceStandard> register_;
    QVERIFY2(store->References(&register_, &error), qPrintable(error));
    // Registering again updates the one entry rather than adding another. A missing k would read
    // as 0 and fail.
    QCOMPARE(register_.size(), 1);
    QCOMPARE(register_[0].due, reference.due);
    QCOMPARE(register_[0].k.value_or(0), 2.0);
}

void TestStore::twoBenchesAtOnce() {
    QVERIFY(OpenStore()); // the tables exist before the two start
    constexpr int kEach = 25;
    // Two worker processes, each with its own data root (DataRoot plus 0 or 1) and bench name, run
    // against the one store at once and print kEach numbers, one per line.
    QProcess benches[2];
    for (int i = 0; i < 2; ++i)
        benches[i].start(QStringLiteral(STORE_WORKER_PATH),
                         {location_, DataRoot() + QString::number(i),
                          QStringLiteral("bench-%1").arg(i), QString::number(kEach)});
    QSet<QString> numbers;
    const QRegularExpression form(QStringLiteral("^VESK-\\d{4}-\\d{5}$"));
    for (QProcess& bench : benches) {
        // Each worker gets 60 seconds.
        QVERIFY(bench.waitForFinished(60000));
        QVERIFY2(bench.exitCode() == 0, bench.readAllStandardError().constData());
        const QStringList lines =
            Text(bench.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), kEach);
        for (const QString& number : lines) {
            QVERIFY2(form.match(number).hasMatch(), qPrintable(number));
            numbers.insert(number);
        }
    }
    // 50 distinct numbers means no number went to both benches.
    QCOMPARE(numbers.size(), 2 * kEach);
    QCOMPARE(OpenStore()->Info().certificates, 2 * kEach);
    const CliResult verify = Cli({QStringLiteral("audit"), QStringLiteral("--verify")});
    QCOMPARE(verify.exitCode, 0);
    // The check expects exactly 50 rows, as many as the certificates.
    QVERIFY2(verify.out.startsWith("audit trail intact: 50 row(s)"), verify.out);
}

void TestStore::auditTampering_data() {
    QTest::addColumn<QStringList>("edits"); // %BYTES%: the bytes {} in the dialect's notation
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // The setup writes three audit rows: two records added and one run ended.
    QTest::newRow("intact") << QStringList() << 0 << "audit trail intact: 3 row(s)";
    QTest::newRow("a row's details changed")
        << QStringList{"UPDATE audit SET details = '{\"verdict\":\"pass\"}' WHERE seq = 2"} << 18
        << "row 2 was changed after it was written";
    QTest::newRow("a row deleted") << QStringList{"DELETE FROM audit WHERE seq = 2"} << 18
                                   << "row 2 is missing: row 3 follows row 1";
    // %REHASH% becomes the hash of row 2 with its new event. Row 2 then checks against itself, and
    // only row 3's link to it breaks.
    QTest::newRow("a row changed and its hash made anew")
        << QStringList{"UPDATE audit SET event = 'record removed', hash = '%REHASH%' WHERE seq = 2"}
        << 18 << "row 3 does not follow row 2";
    // prev_hash is set to the row's own hash, so the first row no longer starts the chain.
    QTest::newRow("the first row's link changed")
        << QStringList{"UPDATE audit SET prev_hash = hash WHERE seq = 1"} << 18
        << "row 1 does not start the chain";
    QTest::newRow("a stored record's content changed")
        << QStringList{"UPDATE run_contents SET content = %BYTES% WHERE run_id = 1"} << 18
        << "its content does not match its SHA-256";
    // The failed run's verdict column now disagrees with the verdict in its stored content.
    QTest::newRow("a run's verdict changed")
        << QStringList{"UPDATE runs SET verdict = 'pass' WHERE verdict = 'fail'"} << 18
        << "its verdict reads \"pass\", its content \"fail\"";
    // Content and SHA-256 are changed together so they agree with each other. Only the hash the
    // audit trail recorded still differs.
    QTest::newRow("a record and its SHA-256 changed together")
        << QStringList{"UPDATE run_contents SET content = %BYTES% WHERE run_id = 1",
                       "UPDATE runs SET sha256 = "
                       "'44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a' "
                       "WHERE id = 1"}
        << 18 << "its SHA-256 is not the one the audit trail recorded";
}

void TestStore::auditTampering() {
    QFETCH(QStringList, edits);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        const std::unique_ptr<Store> store = OpenStore();
        QVERIFY(store && store->Online());
        store->RecordFile(RunKind::Verification,
                          WriteVerificationReport(DataRoot(), Spec(now.addDays(-1), false)));
        store->RecordFile(RunKind::Calibration,
                          WriteCalibrationRecord(DataRoot(), QStringLiteral("00012345"), now,
                                                 RecordOutcome::Written));
        store->AppendAudit(QStringLiteral("run ended"), QStringLiteral("00012345"),
                           {{QStringLiteral("verdict"), QStringLiteral("fail")}});
    }
    // Without AllowEdits, both an update and a delete on audit must fail.
    QVERIFY(!Sql({QStringLiteral("UPDATE audit SET event = 'x' WHERE seq = 1")}));
    QVERIFY(!Sql({QStringLiteral("DELETE FROM audit WHERE seq = 3")}));
    QList<AuditRow> rows;
    QString error;
    QVERIFY(OpenStore()->Audit({}, &rows, &error));
    QCOMPARE(rows.size(), 3);
    // rows[1] is the row %REHASH% stands for, rehashed with the new event.
    AuditRow changed = rows[1];
    changed.event = QStringLiteral("record removed");
    for (QString& edit : edits) {
        edit.replace(QLatin1String("%REHASH%"), AuditRowHash(changed));
        // Each dialect gets its own binary literal: a bytea cast for PostgreSQL and a blob literal
        // for SQLite.
        edit.replace(QLatin1String("%BYTES%"),
                     Postgres() ? QLatin1String("'\\x7b7d'::bytea") : QLatin1String("X'7b7d'"));
    }
    // AllowEdits' statements run first on the same connection, then the row's edits.
    QVERIFY2(Sql(AllowEdits() + edits, &error), qPrintable(error));
    const CliResult verify = Cli({QStringLiteral("audit"), QStringLiteral("--verify")});
    QCOMPARE(verify.exitCode, exitCode);
    // A check that passes reports on standard output, and a refusal on standard error.
    QVERIFY2(Text(exitCode == 0 ? verify.out : verify.err).contains(message),
             verify.out + verify.err);
}

void TestStore::serverAway() {
    if (!Postgres())
        QSKIP("a SQLite store has no server to lose");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::unique_ptr<Store> store = OpenStore();
    QVERIFY(store && store->Online());
    QVERIFY(store
                ->RecordFile(RunKind::Verification,
                             WriteVerificationReport(DataRoot(), Spec(now.addSecs(-300), false)))
                .outcome == StoreWrite::Outcome::Stored);
    QString first;
    QString error;
    // This allocation happens while the server is up, before it stops.
    QVERIFY2(store->AllocateCertificateNumber(QStringLiteral("00012345"), &first, &error),
             qPrintable(error));

    // The server stops while store stays open.
    QVERIFY2(cluster_.Stop(&error), qPrintable(error));
    const StoreWrite writes[] = {
        store->RecordFile(RunKind::Calibration,
                          WriteCalibrationRecord(DataRoot(), QStringLiteral("00012345"),
                                                 now.addSecs(-200), RecordOutcome::Written)),
        store->RecordFile(RunKind::Verification,
                          WriteVerificationReport(DataRoot(), Spec(now.addSecs(-100), true))),
        store->AppendAudit(QStringLiteral("run ended"), QStringLiteral("00012345"), {}),
        store->SetInterval(QStringLiteral("00012345"), 180),
    };
    // While the server is down, each write is queued rather than failing.
    for (const StoreWrite& write : writes)
        QCOMPARE(write.outcome, StoreWrite::Outcome::Queued);
    // Offline, numbers come from the block reserved at the online allocation, until it is used up.
    QSet<QString> numbers{first};
    QString number;
    while (store->AllocateCertificateNumber(QStringLiteral("00012345"), &number, &error))
        numbers.insert(number);
    // 11 numbers: the online one and ten given offline, after which allocation fails.
    QCOMPARE(numbers.size(), 11);
    QVERIFY2(error.contains(QLatin1String("no certificate number can be given")),
             qPrintable(error));
    // 4 queued writes plus the 10 offline numbers make 14 pending entries.
    QCOMPARE(store->PendingCount(), 14);

    const CliResult away = Cli({QStringLiteral("history"), QStringLiteral("00012345")});
    // Exit code 17 reports an unreachable store and how many entries wait.
    QCOMPARE(away.exitCode, 17);
    QVERIFY2(Text(away.err).contains(QLatin1String("cannot be reached")) &&
                 Text(away.err).contains(QLatin1String("14 entries wait")),
             away.err.constData());

    QVERIFY2(cluster_.Start(&error), qPrintable(error));
    // The next command to open the store sends what waits, before it reads.
    const CliResult back =
        Cli({QStringLiteral("history"), QStringLiteral("00012345"), QStringLiteral("--json")});
    QCOMPARE(back.exitCode, 0);
    // 3 runs: the one stored online and the two that waited.
    QCOMPARE(JsonOut(back).value(QStringLiteral("runs")).toArray().size(), 3);
    const CliResult sync = Cli({QStringLiteral("store"), QStringLiteral("sync")});
    QCOMPARE(sync.exitCode, 0);
    // The earlier history call sent everything, so sync finds nothing left.
    QCOMPARE(Text(sync.out), QStringLiteral("0 sent, 0 waiting\n"));

    const std::unique_ptr<Store> again = OpenStore();
    QList<AuditRow> rows;
    QVERIFY(again->Audit({}, &rows, &error));
    QStringList events;
    for (const AuditRow& row : rows)
        events << row.event;
    // The online record comes first, then the queued entries in the order they were made.
    QCOMPARE(events, (QStringList{"record added", "record added", "record added", "run ended",
                                  "interval changed"}));
    // All 11 numbers, ten of them given offline, end up counted.
    QCOMPARE(again->Info().certificates, 11);
    AuditVerdict verdict;
    // The trail, with replayed entries in it, still checks intact.
    QVERIFY(again->VerifyAudit(&verdict, &error));
    QVERIFY(!verdict.broken);
}

void TestStore::replayedEntryEnteredOnce() {
    // OpenStore creates the tables; a bare Database then applies the entry directly.
    QVERIFY(OpenStore());
    Database db;
    QString error;
    QVERIFY2(Postgres() ? db.OpenPostgres(location_, &error) : db.OpenSqlite(location_, &error),
             qPrintable(error));
    StoreEntry entry = StoreEntry::Make(StoreEntry::Op::Audit, QStringLiteral("bench-a"),
                                        QStringLiteral("operator"));
    entry.data.insert(QStringLiteral("event"), QStringLiteral("table written"));
    // As when the server took an entry but the bench did not hear back, and sends it again.
    for (EntryOutcome expected : {EntryOutcome::Added, EntryOutcome::Unchanged}) {
        // Each application gets its own write transaction. The same entry object goes in both
        // times, so the second must be recognised and come back Unchanged.
        db.BeginWrite();
        QCOMPARE(ApplyEntry(db, entry), expected);
        db.Commit();
    }
    // Two applications leave one audit row.
    QCOMPARE(AuditRows(), 1);
}

void TestStore::importTwice() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A pending calibration from 2 days ago plus 600 seconds; it is later rewritten as abandoned.
    const QString calibration =
        WriteCalibrationRecord(DataRoot(), QStringLiteral("00012345"), now.addDays(-2).addSecs(600),
                               RecordOutcome::Pending);
    QVERIFY(!calibration.isEmpty());
    WriteCalibrationRecord(DataRoot(), QStringLiteral("00012345"), now.addDays(-1),
                           RecordOutcome::Written, RecordKind::Restore);
    WriteVerificationReport(DataRoot(), Spec(now.addDays(-3), false));
    WriteVerificationReport(DataRoot(), Spec(now.addDays(-2), true));
    RecordError ignored;
    // Along with the .csv under runs, these files are not records. The expected totals count four
    // records and two files that aren't.
    QVERIFY(SaveWhole(DataRoot() + QStringLiteral("/junk.json"), "{\"a\": 1}", &ignored));
    QVERIFY(SaveWhole(DataRoot() + QStringLiteral("/broken.json"), "{\"a\":", &ignored));
    QVERIFY(!CreateNewFile(DataRoot() + QStringLiteral("/runs"), QStringLiteral("20260101-000000Z"),
                           QStringLiteral(".csv"), "x", &ignored)
                 .isEmpty());

    const QString tail = QStringLiteral(" not records\n");
    // With no folder given, import reads the data root, and the output line names it. The second
    // run, with the folder given, finds all four stored.
    QCOMPARE(Text(Cli({QStringLiteral("store"), QStringLiteral("import")}).out),
             DataRoot() + QStringLiteral(": 4 added, 0 changed, 0 already stored, 2") + tail);
    QCOMPARE(Text(Cli({QStringLiteral("store"), QStringLiteral("import"), DataRoot()}).out),
             DataRoot() + QStringLiteral(": 0 added, 0 changed, 4 already stored, 2") + tail);
    // A record's outcome rewritten in place is the same run, changed.
    QVERIFY(
        SetRecordOutcome(calibration, RecordOutcome::Abandoned, QStringLiteral("row 3"), &ignored));
    // Only the rewritten calibration counts as changed; the other three are already stored.
    QCOMPARE(Text(Cli({QStringLiteral("store"), QStringLiteral("import")}).out),
             DataRoot() + QStringLiteral(": 0 added, 1 changed, 3 already stored, 2") + tail);

    const CliResult history =
        Cli({QStringLiteral("history"), QStringLiteral("00012345"), QStringLiteral("--json")});
    QStringList kinds;
    for (const QJsonValue& run : JsonOut(history).value(QStringLiteral("runs")).toArray())
        kinds << run.toObject().value(QStringLiteral("kind")).toString() + QLatin1Char(' ') +
                     run.toObject().value(QStringLiteral("verdict")).toString();
    // Newest first: restore at 1 day ago, then the calibration at 2 days less 600 seconds, which
    // is newer than the pass at 2 days, then the fail at 3 days.
    QCOMPARE(kinds, (QStringList{"restore written", "calibration abandoned", "verification pass",
                                 "verification fail"}));
    // Changing a stored record still leaves a trail that checks intact.
    QCOMPARE(Cli({QStringLiteral("audit"), QStringLiteral("--verify")}).exitCode, 0);
}

void TestStore::newerSchemaRefused() {
    QVERIFY(OpenStore());
    // The version is raised by hand past any this program knows.
    QVERIFY(Sql({QStringLiteral("UPDATE schema_version SET version = 99")}));
    const std::unique_ptr<Store> store = OpenStore();
    // Open still returns a store, but offline, with the reason in Problem().
    QVERIFY(store && !store->Online());
    QVERIFY2(store->Problem().contains(QLatin1String("version 99, newer than this program's")),
             qPrintable(store->Problem()));
    // What the program would have written waits for a program that knows the tables.
    QCOMPARE(store->AppendAudit(QStringLiteral("run ended"), QString(), {}).outcome,
             StoreWrite::Outcome::Queued);
    const CliResult due = Cli({QStringLiteral("due")});
    // The CLI refuses with 17, the same code as for an unreachable server.
    QCOMPARE(due.exitCode, 17);
    QVERIFY2(Text(due.err).contains(QLatin1String("update vesk on this bench")), due.err);
}

void TestStore::hostileText_data() {
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("operatorName");
    // Text shaped like SQL must be stored and read back exactly, running nothing.
    QTest::newRow("SQL in a serial") << "0'); DROP TABLE runs; --"
                                     << "Иванов И. И.";
    QTest::newRow("SQL in an operator") << "00012345"
                                        << "O'Brien\"; DELETE FROM audit; --";
    QTest::newRow("backslashes, a line break, an escape") << "a\\'b\\\\"
                                                          << "two\nlines \x1b[31mred";
}

void TestStore::hostileText() {
    QFETCH(QString, serial);
    QFETCH(QString, operatorName);
    // A valid report is built first, and then its serial and operator are overwritten in the JSON.
    QJsonObject report =
        QJsonDocument::fromJson(VerificationReportBytes(Spec(QDateTime::currentDateTimeUtc())))
            .object();
    QJsonObject device = report.value(QStringLiteral("device")).toObject();
    device.insert(QStringLiteral("serial"), serial);
    report.insert(QStringLiteral("device"), device);
    report.insert(QStringLiteral("operator"), operatorName);
    const QString path = home_->filePath(QStringLiteral("report.json"));
    RecordError ignored;
    QVERIFY(SaveWhole(path, QJsonDocument(report).toJson(), &ignored));
    const std::unique_ptr<Store> store = OpenStore();
    QCOMPARE(store->RecordFile(RunKind::Verification, path).outcome, StoreWrite::Outcome::Stored);

    const CliResult json = Cli({QStringLiteral("history"), serial, QStringLiteral("--json")});
    QCOMPARE(json.exitCode, 0);
    // Both the serial and the operator must come back exactly as given.
    QCOMPARE(JsonOut(json).value(QStringLiteral("serial")).toString(), serial);
    const QJsonArray runs = JsonOut(json).value(QStringLiteral("runs")).toArray();
    QCOMPARE(runs.size(), 1);
    QCOMPARE(runs[0].toObject().value(QStringLiteral("operator")).toString(), operatorName);
    // A table shows the text, but no control character a terminal would act on.
    const CliResult table = Cli({QStringLiteral("history"), serial});
    // Two newlines in all, so the operator's own line break must not reach the table as a newline.
    QVERIFY2(!table.out.contains('\x1b') && table.out.count('\n') == 2, table.out);
    const CliResult audit = Cli({QStringLiteral("audit"), QStringLiteral("--serial"), serial});
    QCOMPARE(audit.exitCode, 0);
    // The audit listing filtered by this serial also keeps to two newlines.
    QCOMPARE(audit.out.count('\n'), 2);
    const StoreInfo info = store->Info();
    QCOMPARE(info.runs, 1);
    // One run and one audit row: the hostile text added and removed nothing.
    QCOMPARE(info.auditRows, 1);
}

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
