/*
 * Shared helpers for records and journals: where they live, how file names are formed, and how
 * files are created without replacing any. CreateNewFile chains them: MakeFolder makes the folder,
 * OpenNewFile reserves a free name by creating it exclusively, and SaveWhole then replaces that
 * empty file with the whole content at once. Each failure returns false or an empty path through
 * Fail, with a RecordError naming the path and the reason.
 */
#include "RecordPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

QString RecordsRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vesk");
}

// The time is converted to UTC first, so the stem does not depend on the machine's time zone.
QString UtcStamp(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char('Z');
}

// The < 0x80 test turns non-ASCII letters and digits into '_' as well, so "A/B ü" becomes "A_B__".
// Each QChar is one UTF-16 unit, so a character beyond them becomes two underscores.
QString FileNamePart(const QString& text) {
    if (text.isEmpty())
        return QStringLiteral("unknown");
    QString part = text;
    for (QChar& c : part) {
        const bool safe = (c.isLetterOrNumber() && c.unicode() < 0x80) || c == QLatin1Char('.') ||
                          c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!safe)
            c = QLatin1Char('_');
    }
    return part;
}

bool MakeFolder(const QString& folder, RecordError* error) {
    if (QDir().mkpath(folder))
        return true;
    // mkpath gives no reason; the nearest folder that exists tells it.
    QFileInfo above(QDir::cleanPath(QDir(folder).absolutePath()));
    // Climbs to the nearest folder that exists, stopping at the root; a file standing there is
    // reported as not a folder, an unwritable folder as lacking permission, anything else in
    // general words.
    while (!above.exists() && !above.isRoot())
        above = QFileInfo(above.absolutePath());
    QString reason = QStringLiteral("the folder could not be created");
    if (!above.isDir())
        reason = above.filePath() + QStringLiteral(" is not a folder");
    else if (!above.isWritable())
        reason = QStringLiteral("no permission to write in ") + above.filePath();
    return Fail(error, RecordProblem::File, folder, reason);
}

bool OpenNewFile(QFile& file, const QString& folder, const QString& stem, const QString& suffix,
                 RecordError* error) {
    // NewOnly makes the open fail when the name is taken, so the loop tries stem, stem-2, stem-3
    // and so on; a failure while the path still does not exist has another cause and ends the loop
    // with the system's reason.
    for (int n = 1;; ++n) {
        const QString tail = n > 1 ? QStringLiteral("-%1").arg(n) : QString();
        const QString path = folder + QLatin1Char('/') + stem + tail + suffix;
        file.setFileName(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        if (!QFileInfo::exists(path))
            return Fail(error, RecordProblem::File, path, file.errorString());
    }
}

bool WriteAll(QFileDevice& file, const QByteArray& bytes) {
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        // Zero bytes written would otherwise repeat forever, and -1 is an error.
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// Unbuffered lets WriteAll see a short write at once; commit renames the temporary file over path.
bool SaveWhole(const QString& path, const QByteArray& bytes, RecordError* error) {
    QSaveFile file(path);
    // A QSaveFile that is not committed leaves the file as it was.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !WriteAll(file, bytes) ||
        !file.commit())
        return Fail(error, RecordProblem::File, path, file.errorString());
    return true;
}

bool ReadJsonObject(const QString& path, QJsonObject* json, RecordError* error) {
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

QString CreateNewFile(const QString& folder, const QString& stem, const QString& suffix,
                      const QByteArray& bytes, RecordError* error) {
    QFile reserved;
    if (!MakeFolder(folder, error) || !OpenNewFile(reserved, folder, stem, suffix, error))
        return QString();
    // The empty file holds the name; the whole content then takes its place at once.
    const QString path = reserved.fileName();
    // Closed before SaveWhole so that the commit's rename replaces the reserved empty file.
    reserved.close();
    if (SaveWhole(path, bytes, error))
        return path;
    // Removes the empty reserved file so that a failed write leaves no empty record behind.
    QFile::remove(path);
    return QString();
}
