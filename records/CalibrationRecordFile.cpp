#include "CalibrationRecord.h"

#include <QJsonDocument>
#include <QSaveFile>

namespace {

bool SaveWhole(const QString& path, const QJsonObject& json, RecordError* error) {
    QSaveFile file(path);
    // A QSaveFile that is not committed leaves the file as it was.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        !WriteAll(file, QJsonDocument(json).toJson(QJsonDocument::Indented)) || !file.commit())
        return Fail(error, RecordProblem::File, path, file.errorString());
    return true;
}

bool ReadObject(const QString& path, QJsonObject* json, RecordError* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(error, RecordProblem::File, path, file.errorString());
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError)
        return Fail(error, RecordProblem::NotJson, path,
                    QStringLiteral("not valid JSON: %1 at offset %2")
                        .arg(parse.errorString())
                        .arg(parse.offset));
    if (!document.isObject())
        return Fail(error, RecordProblem::NotJson, path, QStringLiteral("not a JSON object"));
    *json = document.object();
    return true;
}

} // namespace

QString CreateCalibrationRecord(const CalibrationRecord& record, RecordError* error,
                                const QString& root) {
    const QString folder = root + QStringLiteral("/calibrations/") + FileNamePart(record.serial);
    QFile reserved;
    if (!MakeFolder(folder, error) ||
        !OpenNewFile(reserved, folder, UtcStamp(record.time), QStringLiteral(".json"), error))
        return QString();
    // The empty file holds the name; QSaveFile then puts the whole record in its place at once.
    const QString path = reserved.fileName();
    reserved.close();
    if (SaveWhole(path, CalibrationRecordToJson(record), error))
        return path;
    QFile::remove(path);
    return QString();
}

bool SetRecordOutcome(const QString& path, RecordOutcome outcome, const QString& abandonedAt,
                      RecordError* error) {
    QJsonObject json;
    return ReadObject(path, &json, error) &&
           SaveWhole(path, WithOutcome(json, outcome, abandonedAt), error);
}

bool ReadCalibrationRecord(const QString& path, CalibrationRecord* record, RecordError* error) {
    QJsonObject json;
    if (!ReadObject(path, &json, error))
        return false;
    if (CalibrationRecordFromJson(json, record, error))
        return true;
    if (error)
        error->path = path;
    return false;
}
