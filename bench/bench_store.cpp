// The lab's store against the record files it indexes: 100,000 runs of 2,000 transducers (50
// each: 45 verification reports of 5 points of 10 samples, 5 calibration records), written as
// the program writes them, then imported into a SQLite store and into a PostgreSQL store on a
// throwaway local server. History of one transducer and "due within 30 days" are answered from
// the files (every file read, as it is done without a store) and from each store, side by side:
// files_over_store is the files' time over the store's. A history may also be read from the
// transducer's own folders alone, where every record was filed where the program files it:
// folders_over_store. The answers are compared first.
//
// BM_VerifyOnePoint times a one-point `vesk-cli verify` against vesk-sim (with --line-rate, as
// the real line, and without), and recording its report in each store as a run would:
// added_percent is the recording's time over the verification's.
#include "PgCluster.h"
#include "RecordFixtures.h"
#include "SimProcess.h"
#include "Store.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

#include <benchmark/benchmark.h>

namespace {

constexpr int kTransducers = 2000;
constexpr int kRunsEach = 50;
constexpr int kCalibrationEvery = 10; // every tenth run is a calibration record
constexpr int kDueWithinDays = 30;
constexpr int kSimPort = 251;

QString SerialText(int serial) {
    return QStringLiteral("%1").arg(serial, 8, 10, QLatin1Char('0'));
}

// Plain writes: the fixture needs the files, not the program's care in writing them.
void WriteFile(const QString& folder, const QString& name, const QByteArray& bytes) {
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One transducer's runs, one every ten to twenty days back from a day of its own, so that some
// are overdue, some due soon and most not.
void WriteTransducer(const QString& root, int serial, const QDateTime& now) {
    QDateTime time = now.addDays(-(serial * 7 % 400)).addSecs(-serial);
    for (int run = 0; run < kRunsEach; ++run) {
        const QString stamp = UtcStamp(time) + QStringLiteral(".json");
        if (run % kCalibrationEvery == kCalibrationEvery - 1) {
            CalibrationRecord record;
            record.serial = SerialText(serial);
            record.time = time;
            record.outcome = RecordOutcome::Written;
            WriteFile(RecordFolder(record.serial, root), stamp,
                      QJsonDocument(CalibrationRecordToJson(record)).toJson());
        } else {
            ReportSpec spec;
            spec.serial = serial;
            spec.finished = time;
            spec.pass = (serial + run) % 7 != 0;
            spec.points = 5;
            spec.samples = 10;
            WriteFile(root + QStringLiteral("/verifications/") + SerialText(serial), stamp,
                      VerificationReportBytes(spec));
        }
        time = time.addDays(-(10 + (serial + run) % 11));
    }
}

// Every record file, or only the two folders the program files a transducer's records in.
QStringList RecordFiles(const QString& root, const QString& serial = QString()) {
    QStringList paths;
    if (serial.isEmpty()) {
        QDirIterator it(root, {QStringLiteral("*.json")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
        return paths;
    }
    for (const QString& folder :
         {root + QStringLiteral("/verifications/") + serial, RecordFolder(serial, root)}) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files))
            paths << dir.filePath(name);
    }
    return paths;
}

// The history of a transducer as the files give it: from every record file (no record says
// where the others of its transducer are), or from its own folders only.
QStringList HistoryFromFiles(const QString& root, const QString& serial, bool ownFolders) {
    QList<QPair<QString, QString>> runs; // finished, path
    for (const QString& path : RecordFiles(root, ownFolders ? serial : QString())) {
        RecordFacts facts;
        QString why;
        if (ReadRecordFacts(ReadAll(path), std::nullopt, &facts, &why) && facts.serial == serial)
            runs.append({facts.finishedUtc, path});
    }
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a > b; });
    QStringList history;
    for (const auto& run : runs)
        history << run.second;
    return history;
}

// What is due, as the files give it: every record read for each transducer's last pass.
QStringList DueFromFiles(const QString& root, const QDateTime& until) {
    QHash<QString, QString> lastPass;
    for (const QString& path : RecordFiles(root)) {
        RecordFacts facts;
        QString why;
        if (!ReadRecordFacts(ReadAll(path), std::nullopt, &facts, &why) || facts.serial.isEmpty())
            continue;
        QString& last = lastPass[facts.serial];
        if (facts.kind == RunKind::Verification && facts.verdict == QLatin1String("pass") &&
            facts.finishedUtc > last)
            last = facts.finishedUtc;
    }
    QStringList due;
    for (auto it = lastPass.cbegin(); it != lastPass.cend(); ++it)
        if (it->isEmpty() || QDateTime::fromString(*it, Qt::ISODateWithMs)
                                     .addDays(LabConfig::kDefaultIntervalDays) <= until)
            due << it.key();
    due.sort();
    return due;
}

QStringList Paths(const QList<RunRow>& rows) {
    QStringList paths;
    for (const RunRow& row : rows)
        paths << row.path;
    return paths;
}

QStringList Serials(const QList<DueRow>& rows) {
    QStringList serials;
    for (const DueRow& row : rows)
        serials << row.serial;
    serials.sort();
    return serials;
}

struct Fixture {
    QTemporaryDir home;
    QString root;
    QDateTime now = QDateTime::currentDateTimeUtc();
    PgCluster cluster{true};
    std::unique_ptr<Store> stores[2]; // SQLite, PostgreSQL
    double importSeconds[2] = {0, 0};
    QString error;

    Fixture() : root(home.filePath(QStringLiteral("vesk"))) {
        for (int serial = 1; serial <= kTransducers; ++serial)
            WriteTransducer(root, serial, now);
        QString conninfo;
        if (!cluster.Start(&error) || !cluster.CreateDatabase(&conninfo, &error))
            return;
        const QString locations[2] = {root + QStringLiteral("/vesk.sqlite"), conninfo};
        for (int i = 0; i < 2 && error.isEmpty(); ++i) {
            StoreOptions options;
            options.location = locations[i];
            options.dataRoot = root;
            options.lab = LabConfig();
            stores[i] = Store::Open(options, &error);
            QElapsedTimer timer;
            timer.start();
            ImportCounts counts;
            if (stores[i] && stores[i]->Import(root, &counts, &error) &&
                counts.added != kTransducers * kRunsEach)
                error = QStringLiteral("%1 runs imported").arg(counts.added);
            importSeconds[i] = double(timer.nsecsElapsed()) / 1e9;
        }
    }
};

Fixture* g_fixture = nullptr;

Fixture& Data() {
    if (!g_fixture)
        g_fixture = new Fixture;
    return *g_fixture;
}

double g_historyFilesSeconds[2] = {0, 0}; // every file, the transducer's folders
double g_dueFilesSeconds = 0;

// Times each iteration by hand and returns the mean seconds.
template <typename Work> double Timed(benchmark::State& state, Work work) {
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        work(n++);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
    }
    return total / double(state.iterations());
}

QString SerialOf(int n) {
    return SerialText(1 + (n * 37) % kTransducers);
}

// range(0): 1 reads only the transducer's own folders.
void BM_HistoryFiles(benchmark::State& state) {
    Fixture& f = Data();
    if (!f.error.isEmpty())
        return state.SkipWithError(f.error.toUtf8().constData());
    const bool own = state.range(0) != 0;
    g_historyFilesSeconds[own] = Timed(state, [&](int n) {
        benchmark::DoNotOptimize(HistoryFromFiles(f.root, SerialOf(n), own));
    });
}

void BM_HistoryStore(benchmark::State& state) {
    Fixture& f = Data();
    Store* store = f.stores[state.range(0)].get();
    if (!f.error.isEmpty() || !store)
        return state.SkipWithError("no store");
    QList<RunRow> rows;
    QString error;
    for (int n : {0, 1, 2})
        if (!store->History(SerialOf(n), &rows, &error) ||
            Paths(rows) != HistoryFromFiles(f.root, SerialOf(n), true))
            return state.SkipWithError("the store's history is not the files'");
    const double seconds = Timed(state, [&](int n) { store->History(SerialOf(n), &rows, &error); });
    state.counters["files_over_store"] = g_historyFilesSeconds[0] / seconds;
    state.counters["folders_over_store"] = g_historyFilesSeconds[1] / seconds;
    state.counters["import_s"] = f.importSeconds[state.range(0)];
}

void BM_DueFiles(benchmark::State& state) {
    Fixture& f = Data();
    if (!f.error.isEmpty())
        return state.SkipWithError(f.error.toUtf8().constData());
    const QDateTime until = f.now.addDays(kDueWithinDays);
    g_dueFilesSeconds =
        Timed(state, [&](int) { benchmark::DoNotOptimize(DueFromFiles(f.root, until)); });
}

void BM_DueStore(benchmark::State& state) {
    Fixture& f = Data();
    Store* store = f.stores[state.range(0)].get();
    if (!f.error.isEmpty() || !store)
        return state.SkipWithError("no store");
    const QDateTime until = f.now.addDays(kDueWithinDays);
    QList<DueRow> rows;
    QString error;
    if (!store->Due(until, &rows, &error) || Serials(rows) != DueFromFiles(f.root, until))
        return state.SkipWithError("the store's due list is not the files'");
    const double seconds = Timed(state, [&](int) { store->Due(until, &rows, &error); });
    state.counters["files_over_store"] = g_dueFilesSeconds / seconds;
    state.counters["due"] = double(rows.size());
}

// range(0): 1 with the line paced as at 1200 baud. Each iteration runs the verification, then
// records its report in the SQLite store and in the PostgreSQL store, as a run would at its end:
// opening the store, the recording, closing it.
void BM_VerifyOnePoint(benchmark::State& state) {
    Fixture& f = Data();
    if (!f.error.isEmpty())
        return state.SkipWithError(f.error.toUtf8().constData());
    QStringList simOptions;
    if (state.range(0))
        simOptions << QStringLiteral("--line-rate");
    SimProcess sim(kSimPort + int(state.range(0)), simOptions);
    if (!sim.Start())
        return state.SkipWithError("vesk-sim did not start");
    QTemporaryDir work;
    QFile script(work.filePath(QStringLiteral("refs")));
    script.open(QIODevice::WriteOnly);
    script.write("0\n");
    script.close();
    double verify = 0, record[2] = {0, 0};
    int n = 0;
    for (auto _ : state) {
        const QString report = work.filePath(QStringLiteral("report%1.json").arg(n++));
        QElapsedTimer timer;
        timer.start();
        QProcess cli;
        cli.setStandardOutputFile(QProcess::nullDevice());
        cli.setStandardErrorFile(QProcess::nullDevice());
        cli.start(QStringLiteral(VESK_CLI_PATH),
                  {QStringLiteral("verify"), QStringLiteral("--port"), sim.PortName(),
                   QStringLiteral("--points"), QStringLiteral("0"), QStringLiteral("--tolerance"),
                   QStringLiteral("0.1%"), QStringLiteral("--samples"), QStringLiteral("1"),
                   QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--script"),
                   script.fileName(), QStringLiteral("--out"), report});
        const bool passed = cli.waitForFinished(120000) &&
                            cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0;
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!passed)
            return state.SkipWithError("vesk-cli verify did not pass");
        verify += seconds;
        for (int i = 0; i < 2; ++i) {
            timer.restart();
            StoreOptions options;
            options.location = f.stores[i]->Location().backend == StoreLocation::Backend::Sqlite
                                   ? f.stores[i]->Location().sqlitePath
                                   : f.stores[i]->Location().conninfo;
            options.dataRoot = f.root;
            options.lab = LabConfig();
            QString error;
            const std::unique_ptr<Store> store = Store::Open(options, &error);
            if (!store || store->RecordFile(RunKind::Verification, report).outcome !=
                              StoreWrite::Outcome::Stored)
                return state.SkipWithError("the report was not stored");
            record[i] += double(timer.nsecsElapsed()) / 1e9;
        }
        state.SetIterationTime(seconds);
    }
    const double runs = double(state.iterations());
    state.counters["verify_s"] = verify / runs;
    state.counters["sqlite_added_percent"] = 100.0 * record[0] / verify;
    state.counters["postgresql_added_percent"] = 100.0 * record[1] / verify;
}

} // namespace

BENCHMARK(BM_HistoryFiles)
    ->ArgName("own_folders")
    ->Args({0})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryFiles)
    ->ArgName("own_folders")
    ->Args({1})
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryStore)
    ->ArgName("postgresql")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DueFiles)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DueStore)
    ->ArgName("postgresql")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyOnePoint)
    ->ArgName("line_rate")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The stores close and the server stops while Qt is still there.
    delete g_fixture;
    return 0;
}
