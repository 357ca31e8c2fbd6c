// The lab's store: every record file a bench writes (with its SHA-256 and whole content), each
// transducer's history and due date, the register of reference standards, certificate numbers
// and a hash-chained audit trail. SQLite on one bench by default, PostgreSQL for a lab.
//
// A run never waits for the store: a write the store cannot take (a server that is away, a
// database that refuses) goes to a local queue and is sent, in order, by the next Open or Sync.
// Every entry carries its own id, so nothing is entered twice. A Store belongs to the thread
// that opened it.
#pragma once

#include "AuditChain.h"
#include "LabConfig.h"
#include "LocalQueue.h"
#include "RecordFacts.h"
#include "RecordPaths.h"
#include "StoreLocation.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct StoreOptions {
    QString location; // as --store gives it; empty: VESK_STORE, lab.ini, then the default
    LabConfig lab = ReadLabConfig();
    QString dataRoot = RecordsRoot(); // the default SQLite file and the local queue live here
    QString bench;                    // this bench's name; empty: the host name
    bool syncAtOpen = true;           // send what waits in the queue when the store opens
};

struct StoreWrite {
    enum class Outcome { Stored, Queued, Failed };
    Outcome outcome = Outcome::Stored;
    QString text; // Queued: why the store did not take it now; Failed: why nothing kept it
};

struct RunRow {
    qint64 id = 0;
    RunKind kind = RunKind::Verification;
    QString serial;
    QString sessionId;
    QString bench;
    QString operatorName;
    QString verdict;
    QString path;
    QString sha256;
    QString startedUtc;
    QString finishedUtc;
};

struct DueRow {
    QString serial;
    QString type;
    QString lastPassUtc; // empty: never passed a verification
    QString dueUtc;      // the last pass + the interval; empty with lastPassUtc
    int intervalDays = 0;
};

struct ReferenceStandard {
    QString name; // the register's key
    QString serial;
    QString certificate;
    QString calibrated; // ISO dates
    QString due;
    QString uncertainty;
    std::optional<double> k;
};

struct AuditFilter {
    QString serial;   // empty: every transducer
    QString sinceUtc; // empty: from the first row
};

struct AuditVerdict {
    qint64 rows = 0; // rows checked and found in order
    QString lastHash;
    // Set when the trail or a stored record was changed: the first row found broken.
    std::optional<AuditChainCheck::Break> broken;
};

struct ImportCounts {
    int added = 0;
    int changed = 0;   // a file already stored whose content has changed since
    int unchanged = 0; // already stored as it is
    int skipped = 0;   // JSON files that are no records
};

struct SyncCounts {
    int sent = 0;
    int waiting = 0;
    QString problem; // why entries still wait
};

struct StoreInfo {
    QString backend; // "SQLite" or "PostgreSQL"
    QString shown;
    QString origin;
    bool online = false;
    QString problem;
    int schemaVersion = 0;
    qint64 transducers = 0;
    qint64 runs = 0;
    qint64 auditRows = 0;
    qint64 references = 0;
    qint64 certificates = 0;
    QString queuePath;
    int pending = 0;
    int pendingOther = 0; // queued for other stores than this one
    int reservedNumbers = 0;
};

class Store {
public:
    // Opens the store the options name and sends what waits in the queue. Null only when the
    // options name no usable store (a bad connection string, one with a password); a store that
    // cannot be reached or refuses this program opens offline, with Problem() saying why.
    static std::unique_ptr<Store> Open(const StoreOptions& options, QString* error);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const StoreLocation& Location() const { return location_; }
    bool Online() const { return online_; }
    const QString& Problem() const { return problem_; }

    // Records a record file just written: reads it, hashes it, takes its serial, session,
    // operator, verdict and times from its JSON. Failed only when the file is no record or
    // neither the store nor the queue could keep it.
    StoreWrite RecordFile(RunKind kind, const QString& path);
    // One row of the audit trail: event in words ("table written", "run ended"), details with
    // "old" and "new" where a value changed.
    StoreWrite AppendAudit(const QString& event, const QString& serial, const QJsonObject& details);
    // Adds or replaces the register's entry of reference.name; the audit row keeps both.
    StoreWrite RegisterReference(const ReferenceStandard& reference);
    // The transducer's calibration interval; its due date follows.
    StoreWrite SetInterval(const QString& serial, int days);
    // The next certificate number, <prefix>-<year>-<5 digits> (lab.ini's prefix). While the
    // server is away it comes from the numbers reserved for this bench at its last online
    // allocation; false with the reason when there is none left.
    bool AllocateCertificateNumber(const QString& serial, QString* number, QString* error);

    // Entries of this store waiting in the local queue.
    int PendingCount();
    // Sends them in order until one is not taken.
    SyncCounts Sync();

    // Reads; false with the reason when the store cannot be read.
    bool History(const QString& serial, QList<RunRow>* rows, QString* error);
    // Transducers whose due date is before until, or that never passed; the earliest first.
    bool Due(const QDateTime& until, QList<DueRow>* rows, QString* error);
    bool Audit(const AuditFilter& filter, QList<AuditRow>* rows, QString* error);
    // Checks the whole chain, then that every stored record still holds what its audit row says.
    bool VerifyAudit(AuditVerdict* verdict, QString* error);
    bool References(QList<ReferenceStandard>* rows, QString* error);
    // Records every record file under folder that is not stored yet (needs the store online).
    bool Import(const QString& folder, ImportCounts* counts, QString* error);
    StoreInfo Info();

private:
    explicit Store(const StoreOptions& options);
    void Connect();
    QString Target() const;
    StoreWrite Submit(const StoreEntry& entry);
    // Applies entry in a transaction of its own; a lost connection is tried once more.
    bool TryApply(const StoreEntry& entry, QString* why);
    // Runs work against the open store; false with the reason when it fails or is offline.
    bool Guard(const std::function<void()>& work, QString* error);
    StoreEntry RunEntry(RunKind kind, const QString& path, const QByteArray& content,
                        const RecordFacts& facts, bool imported, const QDateTime& fallback) const;
    StoreEntry Entry(StoreEntry::Op op) const;
    QStringList TakeNumbers(const QString& prefix, int year, int count, bool reserve,
                            const QString& serial);
    void ReserveBlock(const QString& prefix, int year);

    StoreOptions options_;
    StoreLocation location_;
    Database db_;
    LocalQueue queue_;
    bool online_ = false;
    QString problem_;
    QString bench_;
    QString osUser_;
};
