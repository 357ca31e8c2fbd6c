#include "PrintedProtocol.h"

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

bool IsVerificationReport(const QJsonObject& json) {
    return json.value(QLatin1String("points")).isArray() &&
           json.value(QLatin1String("device")).isObject();
}

bool IsCalibrationRecord(const QJsonObject& json) {
    return json.contains(QLatin1String("as_found")) && json.contains(QLatin1String("as_left"));
}

bool Refuse(QString* error, const QString& path, const QString& reason) {
    *error = QStringLiteral("%1: %2").arg(path, reason);
    return false;
}

} // namespace

bool LoadProtocol(const QString& jsonPath, PrintedProtocol* protocol, QString* error) {
    QFile file(jsonPath);
    if (!file.open(QIODevice::ReadOnly))
        return Refuse(error, jsonPath, file.errorString());
    const QByteArray bytes = file.readAll();
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    if (!document.isObject())
        return Refuse(error, jsonPath,
                      parse.error != QJsonParseError::NoError
                          ? QStringLiteral("not JSON: %1").arg(parse.errorString())
                          : QStringLiteral("not a JSON object"));
    const QJsonObject json = document.object();
    PrintedProtocol made;
    QString reason;
    if (IsVerificationReport(json)) {
        if (!VerificationProtocol(json, &made, &reason))
            return Refuse(error, jsonPath, QStringLiteral("verification report: ") + reason);
    } else if (IsCalibrationRecord(json)) {
        if (!CalibrationProtocol(json, &made, &reason))
            return Refuse(error, jsonPath, QStringLiteral("calibration record: ") + reason);
    } else {
        return Refuse(error, jsonPath,
                      QStringLiteral("neither a verification report nor a calibration record"));
    }
    made.sourceName = QFileInfo(jsonPath).fileName();
    made.sourceSha256 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    *protocol = made;
    return true;
}

bool RenderProtocol(const QString& jsonPath, const QString& pdfPath, QString* error) {
    PrintedProtocol protocol;
    if (!LoadProtocol(jsonPath, &protocol, error))
        return false;
    // The writer does not report a failed write (its painter ends well on a full disk): the
    // pages go to memory, and the file is written with every byte checked.
    QBuffer pages;
    pages.open(QIODevice::WriteOnly);
    QString reason;
    {
        QPdfWriter writer(&pages);
        writer.setTitle(protocol.title);
        writer.setCreator(QStringLiteral("АРМ Vesk"));
        writer.setResolution(300);
        if (!PaintProtocol(protocol, writer, &reason))
            return Refuse(error, pdfPath, reason);
    }
    QFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
        !WriteAll(file, pages.data()))
        return Refuse(error, pdfPath, file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        return Refuse(error, pdfPath, file.errorString());
    return true;
}
