// certificate: one certificate of a transducer from the reports and the calibration record of
// one session. The number comes from the lab's store, the source is written beside the records
// before the PDF is drawn from it, and the store records both the file and the issue.
#include "CalibrationRecord.h"
#include "CertificateInputs.h"
#include "Commands.h"
#include "Output.h"
#include "ProtocolRenderer.h"
#include "StoreAccess.h"

#include <QJsonArray>

namespace {

CertificateSource SourceFor(const CertificateInputs& inputs, const LabConfig& lab,
                            const QString& number, const QString& approver) {
    // Copies the lab's identity, the allocated number and the approver. pdf is not set here:
    // CreateCertificateSource gets the source by pointer, and Render reads source.pdf afterwards.
    CertificateSource source;
    source.number = number;
    source.serial = inputs.serial;
    source.sessionId = inputs.sessionId;
    source.labName = lab.name;
    source.labAddress = lab.address;
    source.labAccreditation = lab.accreditation;
    source.approver = approver;
    source.sources = SourceFiles(inputs);
    return source;
}

// The PDF from the source as written; the source stays when it cannot be drawn.
Failure Render(const QString& sourcePath, const QString& pdf) {
    QString why;
    const int status = RenderProtocolPdf(sourcePath, pdf, &why);
    // Success needs both a zero status and a file that IsPdfFile accepts, so a renderer that
    // returns 0 without a valid PDF still fails.
    if (status == 0 && IsPdfFile(pdf, &why))
        return {};
    const QString kept =
        QStringLiteral(
            "; the certificate's source %1 is kept: vesk-cli report %1 --out %2 draws it "
            "again")
            .arg(sourcePath, pdf);
    // RecordInvalid from the renderer passes through, and every other failure is a file error. The
    // message says how to draw the kept source again.
    return {status == int(ExitCode::RecordInvalid) ? ExitCode::RecordInvalid : ExitCode::FileError,
            QStringLiteral("%1 was not written: %2").arg(pdf, why) + kept};
}

// The audit entry holds the source's hash as read now and each input file's role, path and hash.
// This ties the issue to the exact files it was drawn from.
QJsonObject AuditDetails(const CertificateSource& source, const QString& path) {
    QJsonArray files;
    for (const SourceFile& file : source.sources)
        files.append(QJsonObject{{QStringLiteral("role"), SourceRoleName(file.role)},
                                 {QStringLiteral("path"), file.path},
                                 {QStringLiteral("sha256"), file.sha256}});
    return {{QStringLiteral("number"), source.number},
            {QStringLiteral("source"), path},
            {QStringLiteral("sha256"), FileSha256(path)},
            {QStringLiteral("pdf"), source.pdf},
            {QStringLiteral("files"), files}};
}

// The files are the certificate; a store that is away gets it from the queue later.
Failure Record(Store& store, const CertificateSource& source, const QString& path) {
    // Both writes run, the file first, before either outcome is looked at, because the braced list
    // is built before the loop. A queued write only warns. A failed one returns StoreUnavailable
    // even though the files are on disk.
    for (const StoreWrite& write : {store.RecordFile(RunKind::Certificate, path),
                                    store.AppendAudit(QStringLiteral("certificate issued"),
                                                      source.serial, AuditDetails(source, path))}) {
        if (write.outcome == StoreWrite::Outcome::Failed)
            return {ExitCode::StoreUnavailable,
                    QStringLiteral("certificate %1 is written, but neither the store nor its "
                                   "local queue took it: %2")
                        .arg(source.number, write.text)};
        if (write.outcome == StoreWrite::Outcome::Queued)
            PrintErr(QStringLiteral("vesk-cli: the store is away (%1); the certificate waits in "
                                    "the local queue\n")
                         .arg(write.text));
    }
    return {};
}

} // namespace

// A blank lab name is a usage failure, since the certificate prints it. The number is allocated
// before any file is written, and the PDF is drawn before anything is printed or recorded.
Failure RunCertificate(const CliOptions& o) {
    CertificateInputs inputs;
    QString error;
    if (!GatherCertificateInputs(o.arguments, &inputs, &error))
        return {ExitCode::RecordInvalid, error};
    const LabConfig lab = ReadLabConfig();
    if (lab.name.trimmed().isEmpty())
        return {ExitCode::Usage, QStringLiteral("%1 names no lab: a certificate needs its name = "
                                                "(and address =, accreditation =)")
                                     .arg(LabConfigPath())};
    Failure failure;
    const std::unique_ptr<Store> store = OpenStore(o, false, &failure);
    if (!store)
        return failure;
    QString number;
    if (!store->AllocateCertificateNumber(inputs.serial, &number, &error))
        return {ExitCode::StoreUnavailable, error};
    CertificateSource source = SourceFor(inputs, lab, number, o.approver);
    RecordError written;
    const QString path = CreateCertificateSource(&source, &written);
    if (path.isEmpty())
        return {ExitCode::FileError,
                QStringLiteral("certificate %1 was not written: %2").arg(number, written.text())};
    // A render failure returns before the output lines, so stdout names only a certificate whose
    // PDF was written.
    if (const Failure drawn = Render(path, source.pdf); drawn.code != ExitCode::Ok)
        return drawn;
    PrintOut(QStringLiteral("certificate %1\nsource %2\npdf %3\n").arg(number, path, source.pdf));
    return Record(*store, source, path);
}
