// One verification run as a certificate prints it: from a version 2 report its budget, rule and
// reference; from a version 1 report its points, judged by the simple rule, with no uncertainty.
#pragma once

#include "CertificateInputs.h"
#include "DecisionRule.h"
#include "NumberText.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

struct CertificateRun {
    SourceRole role = SourceRole::Verification;
    QString fileName;
    QJsonObject json;
    QJsonObject device;
    QJsonObject options;
    QJsonObject budget;
    QJsonArray points;       // the readings
    QJsonArray budgetPoints; // one per point of the sequence; empty without a budget
    QString unit;
    double span = 0.0;
    double tolerance = 0.0; // in the unit
    DecisionRule rule = DecisionRule::Simple;
    bool evaluated = false; // U is known at every point
    ResultDigits digits;

    bool HasBudget() const { return !budgetPoints.isEmpty(); }
};

// false with the reason when the report lacks what the certificate prints.
bool ReadCertificateRun(const CertificateInput& input, CertificateRun* run, QString* error);

// "до подстройки", "после подстройки", or empty for a lone run.
QString RoleWords(SourceRole role);

// The table of results with Δp, U, |Δp| + U and the verdict at every point, the tolerance and
// the run's verdict.
QString ResultsHtml(const CertificateRun& run);
// Every point's errors by series and its whole uncertainty budget; empty without a budget.
QString BudgetHtml(const CertificateRun& run);

// What the method section says of the run, each line a label and its text.
QString SequenceText(const CertificateRun& run);
QString PointsText(const CertificateRun& run);
QString StabilityText(const CertificateRun& run);
QString RuleName(const CertificateRun& run);
QString RuleStatement(const CertificateRun& run);
QString ConditionsText(const CertificateRun& run);
// Why U was not evaluated; empty when it was.
QString UnevaluatedReason(const CertificateRun& run);

// A value with digits significant digits, never in exponent form.
QString Significant(double value, int digits);
