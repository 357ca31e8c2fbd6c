// A certificate's source: which files (reports and a calibration record, each with its SHA-256)
// one certificate was made of, under which number and for which lab. It is kept beside the
// records as <root>/certificates/<serial>/<number>.json, written whole before the PDF, so that
// the PDF can always be made again from it and checked against the files.
#pragma once

#include "RecordError.h"
#include "RecordPaths.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// What a file stands for in the certificate.
enum class SourceRole { AsFound, Adjustment, AsLeft, Verification };

// "as-found", "adjustment", "as-left", "verification".
QString SourceRoleName(SourceRole role);
bool ParseSourceRole(const QString& name, SourceRole* role);

struct SourceFile {
    SourceRole role = SourceRole::Verification;
    QString path; // absolute
    QString sha256;
};

struct CertificateSource {
    static constexpr int kFormatVersion = 1;

    QString number; // <prefix>-<year>-<5 digits>
    QDateTime issued = QDateTime::currentDateTimeUtc();
    QString serial;
    QString sessionId; // empty when no source carries one
    QString labName;
    QString labAddress;
    QString labAccreditation;
    QString approver; // empty: the line is left for a signature
    QList<SourceFile> sources;
    QString pdf;
};

// A JSON object that says it is a certificate's source (its other keys unchecked).
bool IsCertificateSource(const QJsonObject& json);
QJsonObject CertificateSourceToJson(const CertificateSource& source);
// Checks every key; error->reason names the key and what is wrong with it.
bool CertificateSourceFromJson(const QJsonObject& json, CertificateSource* source,
                               RecordError* error);

// <root>/certificates/<serial>
QString CertificateFolder(const QString& serial, const QString& root = RecordsRoot());

// Writes source as the new file <root>/certificates/<serial>/<number>.json (its "pdf" set to
// <number>.pdf beside it), atomically and never over an existing file, then reads it back and
// checks it. Its path, or an empty text with error naming the path and the reason.
QString CreateCertificateSource(CertificateSource* source, RecordError* error,
                                const QString& root = RecordsRoot());
bool ReadCertificateSource(const QString& path, CertificateSource* source, RecordError* error);
