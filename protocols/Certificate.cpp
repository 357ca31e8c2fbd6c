// "Сертификат о калибровке" from a certificate's source: the files it names are read again and
// each must still hold the SHA-256 the source keeps, so that a PDF made later says what the
// certificate said when it was issued.
#include "CalibrationRecord.h"
#include "CertificateRun.h"
#include "CertificateSections.h"
#include "ProtocolHtml.h"

#include <QFileInfo>

using namespace ProtocolHtml;

namespace {

// Sets the reason and returns false, so a caller can refuse with a single return statement.
bool Refuse(QString* error, const QString& reason) {
    *error = reason;
    return false;
}

// Fails both for an input that is not a record and for a record the strict reader rejects. The
// reader's reason is appended after a colon only when it gave one. The file name is kept without
// its directory.
bool ReadAdjustment(const CertificateInput& input, CertificateAdjustment* adjustment,
                    QString* error) {
    RecordError bad;
    if (!input.record || !CalibrationRecordFromJson(input.json, &adjustment->record, &bad))
        return Refuse(error, QStringLiteral("%1 is not a calibration record%2")
                                 .arg(input.path, bad.reason.isEmpty()
                                                      ? QString()
                                                      : QStringLiteral(": ") + bad.reason));
    adjustment->json = input.json;
    adjustment->fileName = QFileInfo(input.path).fileName();
    adjustment->sha256 = input.sha256;
    return true;
}

// The checks run in this order: the file is read again, its SHA-256 must equal the one the source
// stored, and its serial must match the source's. Only then is the file dispatched by its role. An
// adjustment role emplaces parts->adjustment, which replaces any adjustment read earlier. Every
// other role must be a verification report.
bool ReadSource(const CertificateSource& source, const SourceFile& file, CertificateParts* parts,
                QString* error) {
    CertificateInput input;
    if (!ReadCertificateInput(file.path, &input, error))
        return false;
    if (input.sha256 != file.sha256)
        return Refuse(error, QStringLiteral("%1 has changed since the certificate was issued: its "
                                            "SHA-256 was %2, it is %3")
                                 .arg(file.path, file.sha256, input.sha256));
    if (!SameSerial(input.serial, source.serial))
        return Refuse(error, QStringLiteral("%1 is of the transducer %2, not %3")
                                 .arg(file.path, input.serial, source.serial));
    input.role = file.role;
    if (file.role == SourceRole::Adjustment)
        return ReadAdjustment(input, &parts->adjustment.emplace(), error);
    CertificateRun run;
    // When input.record is true, the short-circuit skips ReadCertificateRun and the message says
    // the file is not a report. Otherwise the reader's own reason is prefixed with the path.
    if (input.record || !ReadCertificateRun(input, &run, error))
        return Refuse(error, QStringLiteral("%1: %2").arg(
                                 file.path, input.record ? QStringLiteral("not a verification "
                                                                          "report")
                                                         : *error));
    parts->runs << run;
    return true;
}

} // namespace

// Parses the certificate's source, then checks every file it lists, in the listed order. The first
// file that fails stops the protocol with that file's reason. FillCertificate runs only after
// every file has passed, so a certificate is never printed from a partly checked source.
bool CertificateProtocol(const QJsonObject& json, PrintedProtocol* protocol, QString* error) {
    CertificateParts parts;
    RecordError bad;
    if (!CertificateSourceFromJson(json, &parts.source, &bad))
        return Refuse(error, bad.reason);
    for (const SourceFile& file : parts.source.sources)
        if (!ReadSource(parts.source, file, &parts, error))
            return false;
    FillCertificate(parts, protocol);
    return true;
}
