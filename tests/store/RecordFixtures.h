// Record files as the procedures write them, for the store's tests and benchmark.
#pragma once

#include "CalibrationRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct ReportSpec {
    int serial = 12345;
    QDateTime finished;
    bool pass = true;
    QString operatorName;
    int points = 3;
    int samples = 5;
};

// The report's bytes, as vesk-cli verify writes them.
QByteArray VerificationReportBytes(const ReportSpec& spec);
// Writes it as a new <root>/verifications/<serial>/<UTC time>Z.json; its path.
QString WriteVerificationReport(const QString& root, const ReportSpec& spec);
// A calibration or restore record written as the program writes them; its path.
QString WriteCalibrationRecord(const QString& root, const QString& serial, const QDateTime& time,
                               RecordOutcome outcome, RecordKind kind = RecordKind::Calibration);
