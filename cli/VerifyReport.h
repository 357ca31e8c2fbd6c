// A verification run as a whole: what the table on stdout and the JSON report say about it, and
// where the report goes.
#pragma once

#include "CoefTable.h"
#include "DeviceInfo.h"
#include "ExitCode.h"
#include "Verification.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

struct VerifyRun {
    QDateTime started;
    QDateTime finished;
    DeviceInfo device;
    CoefTable table{};
    QString pointsText;
    QString toleranceText;
    Tolerance tolerance;
    int samples = 0;
    double settleSeconds = 0.0;
    bool upDown = false;
    QString script;
    QList<PlannedPoint> plan;
    QList<PointResult> results;
    // Why the run ended early; empty when every point was taken.
    QString incomplete;

    double Span() const { return double(device.RangeHigh()) - double(device.RangeLow()); }
    double ToleranceInUnit() const { return tolerance.InUnit(Span()); }
    bool Complete() const { return incomplete.isEmpty(); }
    int Failed() const;
};

QJsonObject ReportJson(const VerifyRun& run);
// The table of points and a closing verdict line.
QString ResultTable(const VerifyRun& run);

// Writes the report atomically to path, or when path is empty to
// <GenericDataLocation>/vesk/verifications/<serial>/<UTC time>Z.json, never over another file.
// written is the file's path.
bool SaveReport(const VerifyRun& run, const QString& path, QString* written, Failure* failure);
