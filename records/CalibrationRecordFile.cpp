/*
 * Reads, writes and searches the calibration record files. A record goes to disk as indented JSON
 * in a new file in its device's folder; its outcome is later changed by reading the whole object
 * back and saving it whole again, so every other key stays as it was read. ReadCalibrationRecord
 * runs the full key checks on a file. RecordsHolding uses those checks to scan folders, and it
 * skips any file that fails them.
 */
#include "CalibrationRecord.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

namespace {

QByteArray RecordBytes(const QJsonObject& json) {
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

} // namespace

QString CreateCalibrationRecord(const CalibrationRecord& record, RecordError* error,
                                const QString& root) {
    // The file name comes from the record's own time, not the time of the write, so the name
    // agrees with the "time" the record holds.
    return CreateNewFile(RecordFolder(record.serial, root), UtcStamp(record.time),
                         QStringLiteral(".json"), RecordBytes(CalibrationRecordToJson(record)),
                         error);
}

bool SetRecordOutcome(const QString& path, RecordOutcome outcome, const QString& abandonedAt,
                      RecordError* error) {
    QJsonObject json;
    // Short-circuit: when the file cannot be read or is not a JSON object, nothing is written.
    return ReadJsonObject(path, &json, error) &&
           SaveWhole(path, RecordBytes(WithOutcome(json, outcome, abandonedAt)), error);
}

bool ReadCalibrationRecord(const QString& path, CalibrationRecord* record, RecordError* error) {
    QJsonObject json;
    if (!ReadJsonObject(path, &json, error))
        return false;
    // error may be null (RecordsHolding passes nullptr), so the path is only added when there is
    // an error to add it to.
    if (CalibrationRecordFromJson(json, record, error))
        return true;
    if (error)
        error->path = path;
    return false;
}

QString RecordFolder(const QString& serial, const QString& root) {
    // The serial is trimmed first, so " 123" and "123" name the same folder.
    return root + QStringLiteral("/calibrations/") + FileNamePart(serial.trimmed());
}

QString FileSha256(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the file to its end; a file that fails to open or read gives an empty text
    // instead of a partial hash.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

QList<RecordMatch> RecordsHolding(const QStringList& folders, const CoefTable& table) {
    QList<RecordMatch> matches;
    QStringList seen;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            // Canonical paths let a file reached through two of the folders count once.
            const QString path = QFileInfo(dir.filePath(name)).canonicalFilePath();
            CalibrationRecord record;
            // Files that fail the record checks are skipped silently.
            if (seen.contains(path) || !ReadCalibrationRecord(path, &record, nullptr))
                continue;
            seen << path;
            // The as-left table is tried first, so a record whose two tables are both equal to
            // table is listed once, as as-left.
            if (SameTable(record.asLeft, table))
                matches.append({path, record.time, true});
            else if (SameTable(record.asFound, table))
                matches.append({path, record.time, false});
        }
    }
    // A stable sort keeps the folder and listing order among records that have the same time.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const RecordMatch& a, const RecordMatch& b) { return a.time > b.time; });
    return matches;
}
