// A verification run as a whole: what the table on stdout and the JSON report say about it, and
// where the report goes.
#pragma once

#include "CoefTable.h"
#include "DeviceInfo.h"
#include "NumberText.h"
#include "RunReason.h"
#include "Stability.h"
#include "Verification.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct VerifyRun {
    QDateTime started;
    QDateTime finished;
    DeviceInfo device;
    CoefTable table{};
    QString pointsText;
    QString toleranceText;
    Tolerance tolerance;
    QString hysteresisToleranceText;
    std::optional<Tolerance> hysteresisTolerance;
    int samples = 0;
    double settleSeconds = 0.0;
    bool upDown = false;
    QString script;
    QString program = QStringLiteral("vesk-cli");
    QString operatorName;
    QString referenceName; // the reference instrument as the operator names it
    QString sessionId;
    // The instrument that gave the references, when one did.
    QString instrumentProfile;
    QString instrumentProfileFile;
    QString instrumentPort;
    QString instrumentIdentity;
    // How the instrument's references were judged stable, when an instrument gave them.
    std::optional<StabilityCriteria> stability;
    QList<PlannedPoint> plan;
    QList<PointResult> results;
    // Why the run ended early; None when every point was taken. Until the end it says so.
    RunReason incomplete = RunReason::Of(RunReason::Kind::NotFinished);
    // When the device's coefficients were written after the run: its results are as found.
    QDateTime tableWritten;

    double Span() const { return double(device.RangeHigh()) - double(device.RangeLow()); }
    double ToleranceInUnit() const { return tolerance.InUnit(Span()); }
    std::optional<double> HysteresisToleranceInUnit() const;
    // The decimals every table, page and protocol prints the results with.
    ResultDigits Digits() const;
    bool Complete() const { return incomplete.IsNone(); }
    int Failed() const;
    // Points whose every sample was taken and judged.
    int Measured() const;
    // The finished point whose error is largest by size, or none.
    const PointResult* LargestError() const;
};

QJsonObject ReportJson(const VerifyRun& run);
// The table of points and a closing verdict line.
QString ResultTable(const VerifyRun& run);

// Creates the report before the first point: at path (an existing file only with overwrite), or
// when path is empty as a new <GenericDataLocation>/vesk/verifications/<serial>/<UTC time>Z.json.
// created is the file's path.
bool CreateReport(const VerifyRun& run, const QString& path, bool overwrite, QString* created,
                  QString* error);
// Rewrites the report at path as a whole, atomically.
bool SaveReport(const VerifyRun& run, const QString& path, QString* error);
