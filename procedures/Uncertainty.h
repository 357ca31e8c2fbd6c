// The uncertainty budget of a calibration run: each point's error, repeatability, hysteresis and
// the run's zero deviation, their standard uncertainties with the reference's and the
// resolution's, combined and expanded with k = 2. Everything in the device's unit, unrounded.
#pragma once

#include "ReferenceRegister.h"
#include "Sequence.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// What was taken at one reading of the plan.
struct SeriesReading {
    QList<double> samples;  // none: not taken
    double reference = 0.0; // the mean reference while the samples were taken
};

struct BudgetInputs {
    double span = 0.0;
    int decimals = 0; // the device's: one step of its last digit is the resolution
    int unit = 1;     // the device's unit code
    // The register's entry; without one (a reference typed as free text) the uncertainty is
    // not evaluated.
    std::optional<ReferenceEntry> reference;
};

struct PointBudget {
    int point = 0; // into the plan's points
    double nominal = 0.0;
    double reference = 0.0;               // the mean of the series' references
    QList<std::optional<double>> errors;  // e(i): each series' error, by series
    double error = 0.0;                   // Δp: the mean of the errors
    std::optional<double> repeatability;  // b'
    std::optional<double> hysteresis;     // h
    std::optional<double> uReference;     // U_ref / k_ref
    double uResolution = 0.0;             // r / 2√3
    double uZero = 0.0;                   // f0 / 2√3
    std::optional<double> uRepeatability; // b' / 2√3, or s/√n of the samples
    std::optional<double> uHysteresis;    // h / 2√3
    std::optional<double> combined;       // u
    std::optional<double> expanded;       // U = 2u
    std::optional<double> errorSpan;      // |Δp| + U
};

struct UncertaintyBudget {
    SequenceKind sequence = SequenceKind::Points;
    double span = 0.0;
    double resolution = 0.0;
    double zeroDeviation = 0.0; // f0, the run's
    bool evaluated = false;     // a register reference gave u_ref, so u and U exist
    QList<PointBudget> points;  // the points with at least one reading taken

    double Percent(double value) const { return span != 0.0 ? 100.0 * value / span : 0.0; }
    // Every value in the unit and in % of the span.
    QJsonObject ToJson() const;
};

// The coverage factor of the expanded uncertainty, about 95 %.
constexpr double kCoverage = 2.0;

// readings are the plan's readings, one for one.
UncertaintyBudget EvaluateBudget(const SequencePlan& plan, const QList<SeriesReading>& readings,
                                 const BudgetInputs& inputs);

// U as shown: rounded up to two significant digits, '.' for the point.
QString ShownExpanded(double expanded);
