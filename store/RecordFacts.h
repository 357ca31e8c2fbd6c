// What the store keeps of a record file beside its content: whose it is, when, by whom and with
// what result, read from the JSON the procedures write.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

enum class RunKind { Verification, Calibration, Restore, Certificate };

// "verification", "calibration", "restore", "certificate".
QString RunKindName(RunKind kind);
std::optional<RunKind> RunKindFromName(const QString& name);

// Times as the store keeps them: UTC, milliseconds, "Z", so that they sort as text.
QString StoreTime(const QDateTime& time);

struct RecordFacts {
    RunKind kind = RunKind::Verification;
    QString serial;
    QString type;
    QString version;
    std::optional<double> rangeLowKpa;
    std::optional<double> rangeHighKpa;
    QString sessionId;
    QString operatorName;
    QString verdict;    // a report's verdict, a calibration's outcome
    QString startedUtc; // empty when the record gives no time
    QString finishedUtc;
};

// The facts of content. A verification report is known by its "device", "points" and "summary",
// a calibration or restore record by its tables and "kind", a certificate's source by its "kind"
// (or an older "certificate_number"); kind, when given, is taken instead of what the content
// looks like. false with why when content is not a JSON object or not a record at all.
bool ReadRecordFacts(const QByteArray& content, std::optional<RunKind> kind, RecordFacts* facts,
                     QString* why);
