/*
 * Loads one JSON file, decides by its shape whether it is a certificate source, a verification
 * report or a calibration record, checked in that order, and passes it to the matching builder.
 * The result is stamped with the file's name and the SHA-256 of the exact bytes read. Failures
 * travel as a ProtocolError of kind, path and detail; English and Russian turn it into text, and
 * the QString overloads wrap the structured ones. RenderProtocol loads, paints the PDF into
 * memory, then writes the file and checks each step.
 */
#include "PrintedProtocol.h"

#include "CertificateSource.h"
#include "ProtocolHtml.h"
#include "RecordPaths.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPdfWriter>

namespace {

// The classification rests on the shape of the JSON alone: a points array and a device object.
bool IsVerificationReport(const QJsonObject& json) {
    return json.value(QLatin1String("points")).isArray() &&
           json.value(QLatin1String("device")).isObject();
}

bool IsCalibrationRecord(const QJsonObject& json) {
    return json.contains(QLatin1String("as_found")) && json.contains(QLatin1String("as_left"));
}

using Kind = ProtocolError::Kind;

// Always returns false, so callers can fill the error and fail in one return statement.
bool Refuse(ProtocolError* error, Kind kind, const QString& path, const QString& detail = {}) {
    *error = {kind, path, detail};
    return false;
}

// Fills text only on failure and passes done through unchanged.
bool English(bool done, const ProtocolError& error, QString* text) {
    if (!done)
        *text = error.English();
    return done;
}

} // namespace

QString ProtocolError::English() const {
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::NotJson:
        return QStringLiteral("%1: not JSON: %2").arg(path, detail);
    case Kind::NotObject:
        return QStringLiteral("%1: not a JSON object").arg(path);
    case Kind::BadReport:
        return QStringLiteral("%1: verification report: %2").arg(path, detail);
    case Kind::BadRecord:
        return QStringLiteral("%1: calibration record: %2").arg(path, detail);
    case Kind::BadCertificate:
        return QStringLiteral("%1: certificate: %2").arg(path, detail);
    case Kind::Neither:
        return QStringLiteral("%1: neither a verification report nor a calibration record")
            .arg(path);
    case Kind::PageTooSmall:
        return QStringLiteral("%1: the page is too small for the protocol").arg(path);
    case Kind::CannotWrite:
        return detail.isEmpty() ? QStringLiteral("%1: cannot be written").arg(path)
                                : QStringLiteral("%1: cannot be written: %2").arg(path, detail);
    // Unreadable falls through to the generic "path: detail" form.
    case Kind::Unreadable:
        break;
    }
    return QStringLiteral("%1: %2").arg(path, detail);
}

QString ProtocolError::Russian() const {
    switch (kind) {
    case Kind::None:
        return {};
    case Kind::Unreadable:
        return QStringLiteral("не удалось прочитать %1: %2").arg(path, detail);
    case Kind::NotJson:
    // Both JSON kinds share one message, so the parser's detail is not shown in Russian.
    case Kind::NotObject:
        return QStringLiteral("%1 не является файлом JSON").arg(path);
    case Kind::BadReport:
        return QStringLiteral("отчёт о поверке %1 повреждён").arg(path);
    case Kind::BadRecord:
        return QStringLiteral("запись о подстройке %1 повреждена").arg(path);
    case Kind::BadCertificate:
        return QStringLiteral("сертификат %1 не может быть составлен: %2").arg(path, detail);
    case Kind::Neither:
        return QStringLiteral("%1 не является ни отчётом о поверке, ни записью о подстройке")
            .arg(path);
    case Kind::PageTooSmall:
        // The Russian page message names no file.
        return QStringLiteral("страница слишком мала для протокола");
    case Kind::CannotWrite:
        // CannotWrite falls through to the message after the switch, which shows the detail only
        // when present.
        break;
    }
    return detail.isEmpty() ? QStringLiteral("не удалось записать %1").arg(path)
                            : QStringLiteral("не удалось записать %1: %2").arg(path, detail);
}

bool LoadProtocol(const QString& jsonPath, PrintedProtocol* protocol, ProtocolError* error) {
    QFile file(jsonPath);
    if (!file.open(QIODevice::ReadOnly))
        return Refuse(error, Kind::Unreadable, jsonPath, file.errorString());
    const QByteArray bytes = file.readAll();
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    // Text that fails to parse reports the parser's message; valid JSON that is not an object,
    // such as an array, reports NotObject.
    if (!document.isObject())
        return parse.error != QJsonParseError::NoError
                   ? Refuse(error, Kind::NotJson, jsonPath, parse.errorString())
                   : Refuse(error, Kind::NotObject, jsonPath);
    const QJsonObject json = document.object();
    // The protocol is built locally and copied out only on success, so a failure leaves *protocol
    // untouched.
    PrintedProtocol made;
    QString reason;
    // A certificate source is tested first, so a file matching several shapes counts as a
    // certificate.
    if (IsCertificateSource(json)) {
        if (!CertificateProtocol(json, &made, &reason))
            return Refuse(error, Kind::BadCertificate, jsonPath, reason);
    } else if (IsVerificationReport(json)) {
        if (!VerificationProtocol(json, &made, &reason))
            return Refuse(error, Kind::BadReport, jsonPath, reason);
    } else if (IsCalibrationRecord(json)) {
        if (!CalibrationProtocol(json, &made, &reason))
            return Refuse(error, Kind::BadRecord, jsonPath, reason);
    } else {
        return Refuse(error, Kind::Neither, jsonPath);
    }
    made.sourceName = QFileInfo(jsonPath).fileName();
    // Hashes the same bytes that were parsed, so the footer's hash matches the file as read.
    made.sourceSha256 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    *protocol = made;
    return true;
}

bool LoadProtocol(const QString& jsonPath, PrintedProtocol* protocol, QString* error) {
    ProtocolError failure;
    return English(LoadProtocol(jsonPath, protocol, &failure), failure, error);
}

bool RenderProtocol(const QString& jsonPath, const QString& pdfPath, ProtocolError* error) {
    PrintedProtocol protocol;
    if (!LoadProtocol(jsonPath, &protocol, error))
        return false;
    // The writer does not report a failed write (its painter ends well on a full disk): the
    // pages go to memory, and the file is written with every byte checked.
    QBuffer pages;
    pages.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pages);
        writer.setTitle(protocol.title);
        writer.setCreator(QStringLiteral("АРМ Vesk"));
        writer.setResolution(300);
        if (!PaintProtocol(protocol, writer, error)) {
            // PaintProtocol chooses the kind; the path is replaced so the message names the PDF
            // being made.
            error->path = pdfPath;
            return false;
        }
    }
    QFile file(pdfPath);
    // Unbuffered mode makes each write reach the file at once, so a full disk is reported here
    // rather than later.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
        !WriteAll(file, pages.data()))
        return Refuse(error, Kind::CannotWrite, pdfPath, file.errorString());
    file.close();
    // An error raised while closing is still caught after the writes succeed.
    if (file.error() != QFileDevice::NoError)
        return Refuse(error, Kind::CannotWrite, pdfPath, file.errorString());
    return true;
}

bool RenderProtocol(const QString& jsonPath, const QString& pdfPath, QString* error) {
    ProtocolError failure;
    return English(RenderProtocol(jsonPath, pdfPath, &failure), failure, error);
}
