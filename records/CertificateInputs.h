// The files one certificate is made of: verification reports and at most one calibration record
// of one transducer and one session, each given its role (as found, the adjustment, as left, or
// a lone verification) from what the file says and, where it says nothing, from when it was made.
#pragma once

#include "CertificateSource.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

struct CertificateInput {
    QString given; // the path as the caller named it
    QString path;  // absolute
    QString sha256;
    QJsonObject json;
    bool record = false; // a calibration record; otherwise a verification report
    QString serial;
    QString sessionId;
    QDateTime started; // a record: when its table was confirmed, for both
    QDateTime finished;
    SourceRole role = SourceRole::Verification;
};

// Reads one file and tells a report from a record; false with the reason naming the file.
bool ReadCertificateInput(const QString& path, CertificateInput* input, QString* error);

// The serials of a report and a record agree with or without their leading zeros.
bool SameSerial(const QString& a, const QString& b);

struct CertificateInputs {
    QString serial;
    QString sessionId;             // empty when no file carries one
    QList<CertificateInput> files; // as-found, adjustment, as-left; or the one verification
};

// Reads the files and gives each its role; false with the reason (naming the files) when they do
// not make one certificate.
bool GatherCertificateInputs(const QStringList& paths, CertificateInputs* inputs, QString* error);

// The sources a certificate names for inputs.
QList<SourceFile> SourceFiles(const CertificateInputs& inputs);
