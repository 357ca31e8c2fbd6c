// Reports and a calibration record of one session as the procedures write them (version 2 with
// a dkd-b budget, and version 1), for the certificate's tests.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace CertificateFixture {

constexpr double kSpan = 1000.0;      // kPa, the range 0 … 1000
constexpr double kTolerance = 0.5;    // kPa, 0.05 % of the span
constexpr double kResolution = 0.001; // three decimals

enum class Reference { Registered, Expired, FreeText, None };

struct Run {
    int version = 2;
    QString kind = QStringLiteral("as-found"); // empty: no key
    QString serial = QStringLiteral("00012345");
    QString session = QStringLiteral("5f0c7a52-9a3e-4d55-8f43-1c2b3d4e5f60");
    QDateTime started = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
    QString rule = QStringLiteral("guarded");
    Reference reference = Reference::Registered;
    QList<double> errors; // Δp at each of the nine points; empty: those of an as-found run
    bool conditions = true;
    QString operatorName = QStringLiteral("Иванов И. И.");
};

// Δp of a run before and after the adjustment, nine points each.
QList<double> AsFoundErrors();
QList<double> AsLeftErrors();

// A version 2 report of a dkd-b run, its budget worked from the errors and the reference; or,
// with run.version 1, a report of a plain run over the same points without a budget.
QJsonObject Report(const Run& run);
// The expanded uncertainty the budget of Report gives at point j of a registered reference.
double Expanded(int j);

// A written calibration record of serial at time, naming the as-found report when given.
QJsonObject Record(const QString& serial, const QDateTime& time, const QString& session,
                   const QString& asFoundPath = QString(), const QString& asFoundSha = QString());

// Writes json into folder as name; its path.
QString Write(const QString& folder, const QString& name, const QJsonObject& json);

} // namespace CertificateFixture
