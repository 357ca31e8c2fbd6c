// The record of one calibration: what the device held before it and what is written to it, kept
// as a JSON file under <root>/calibrations/<serial>/ before the device is touched, so that a
// table is never replaced without a way back. The README describes the format.
#pragma once

#include "CoefTable.h"
#include "RecordError.h"
#include "RecordPaths.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

enum class RecordOutcome { Pending, Written, Abandoned };
// "pending", "written", "abandoned", as the record keeps them.
QString RecordOutcomeName(RecordOutcome outcome);

// A calibration writes a corrected table; a restore writes back a table from another record.
enum class RecordKind { Calibration, Restore };

struct CalibrationRecord {
    static constexpr int kFormatVersion = 1;

    QString programTitle;
    QString programVersion;
    QDateTime time = QDateTime::currentDateTimeUtc(); // when the operator confirmed the write
    QString serial;                                   // as the parameters frame shows it
    QString firmwareVersion;
    float rangeLowKpa = 0;
    float rangeHighKpa = 0;
    int unitCode = 1;
    QString unitName;
    QString E1, E2, M1, M2; // the references and the measured values as their fields showed them
    bool averaging = false;
    int averagingCount = 0;
    float K = 1; // kilopascals per display unit
    float S = 1; // gain
    float O = 0; // offset, kPa
    CoefTable asFound{};
    CoefTable asLeft{};
    RecordOutcome outcome = RecordOutcome::Pending;
    QString abandonedAt; // with Abandoned: the step where the write chain ended
    RecordKind kind = RecordKind::Calibration;
    // With Restore: the record the table came from, and whether the device held another table
    // than that record expected.
    QString sourcePath;
    QString sourceSha256;
    bool forced = false;
    // Recorded when set: the run this calibration belongs to, and the reference instrument.
    QString sessionId;
    QString instrumentProfile;
    QString instrumentPort;
    QString instrumentIdentity;
};

QJsonObject CalibrationRecordToJson(const CalibrationRecord& record);
// json with "outcome" set, and "abandoned_at" only with Abandoned.
QJsonObject WithOutcome(QJsonObject json, RecordOutcome outcome, const QString& abandonedAt);
// Checks every key; on failure error->reason says which key and why (error->path is not set).
bool CalibrationRecordFromJson(const QJsonObject& json, CalibrationRecord* record,
                               RecordError* error);

// Writes record as a new file <root>/calibrations/<serial>/<UTC time>Z.json (a suffix -2, -3 ...
// when that exists), atomically, never replacing a file. Returns its path, or an empty string
// with error naming the path and the reason.
QString CreateCalibrationRecord(const CalibrationRecord& record, RecordError* error,
                                const QString& root = RecordsRoot());

// Rewrites the outcome of the record at path atomically, every other key as it was.
// abandonedAt is kept only with Abandoned.
bool SetRecordOutcome(const QString& path, RecordOutcome outcome, const QString& abandonedAt,
                      RecordError* error);

// <root>/calibrations/<serial>: where the records of one device are kept.
QString RecordFolder(const QString& serial, const QString& root = RecordsRoot());

// The file's SHA-256 in lower-case hex, or an empty text when it cannot be read.
QString FileSha256(const QString& path);

// A record whose as-left (or as-found) table is a given table.
struct RecordMatch {
    QString path;
    QDateTime time;
    bool asLeft = true;
};
// The records in folders (each file once) holding table, newest first.
QList<RecordMatch> RecordsHolding(const QStringList& folders, const CoefTable& table);

// Reads and checks a record for restoring: refuses a file that is not JSON, another format
// version, a missing key, a row that is not 48 hex digits, numbers that disagree with their rows.
bool ReadCalibrationRecord(const QString& path, CalibrationRecord* record, RecordError* error);
