/*
 * Turns a record's JSON into the facts the store keeps, and converts kinds and times to the
 * store's text forms. ReadRecordFacts parses the content and takes the given kind, or infers one
 * from the JSON's shape. It then fills each field from the first of several dotted paths that
 * holds a value, so the different record layouts map onto one RecordFacts. A value of the wrong
 * JSON type leaves its field empty or unset instead of failing.
 */
#include "RecordFacts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// Listed in RunKind's order, because both conversions go by index and RunKindFromName loops over
// exactly these four.
const char* const kKindNames[] = {"verification", "calibration", "restore", "certificate"};

// The value at the first of the dotted paths the object has.
QJsonValue Find(const QJsonObject& json, std::initializer_list<const char*> paths) {
    // A missing key gives undefined, and toObject of a non-object gives an empty object, so a path
    // that breaks midway ends undefined and the next path is tried; null counts as missing too.
    // For {"serial":"A1"}, "device.serial" is undefined, so "serial" gives "A1".
    for (const char* path : paths) {
        QJsonValue value = json;
        for (const QString& key : QString::fromLatin1(path).split(QLatin1Char('.')))
            value = value.toObject().value(key);
        if (!value.isUndefined() && !value.isNull())
            return value;
    }
    return QJsonValue();
}

QString Text(const QJsonObject& json, std::initializer_list<const char*> paths) {
    const QJsonValue value = Find(json, paths);
    // Find stops at the first present value of any type, so a number at an earlier path yields an
    // empty text even when a later path holds a string.
    return value.isString() ? value.toString().trimmed() : QString();
}

std::optional<double> Number(const QJsonObject& json, std::initializer_list<const char*> paths) {
    const QJsonValue value = Find(json, paths);
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

QString Time(const QJsonObject& json, std::initializer_list<const char*> paths) {
    // A missing or unparsable time gives an empty text rather than an invalid date.
    const QDateTime time = QDateTime::fromString(Text(json, paths), Qt::ISODateWithMs);
    return time.isValid() ? StoreTime(time) : QString();
}

std::optional<RunKind> KindOf(const QJsonObject& json) {
    // The order settles overlapping shapes. Anything marked as a certificate wins. device, points
    // and summary make a verification. as_found with as_left is a restore only when kind says so,
    // and a calibration otherwise.
    if (json.value(QStringLiteral("kind")).toString() == QLatin1String("certificate") ||
        json.contains(QStringLiteral("certificate_number")))
        return RunKind::Certificate;
    if (json.value(QStringLiteral("device")).isObject() &&
        json.value(QStringLiteral("points")).isArray() &&
        json.value(QStringLiteral("summary")).isObject())
        return RunKind::Verification;
    if (json.contains(QStringLiteral("as_found")) && json.contains(QStringLiteral("as_left")))
        return json.value(QStringLiteral("kind")).toString() == QLatin1String("restore")
                   ? RunKind::Restore
                   : RunKind::Calibration;
    return std::nullopt;
}

} // namespace

QString RunKindName(RunKind kind) {
    return QLatin1String(kKindNames[int(kind)]);
}

std::optional<RunKind> RunKindFromName(const QString& name) {
    for (int i = 0; i < 4; ++i)
        if (name == QLatin1String(kKindNames[i]))
            return RunKind(i);
    return std::nullopt;
}

QString StoreTime(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

bool ReadRecordFacts(const QByteArray& content, std::optional<RunKind> kind, RecordFacts* facts,
                     QString* why) {
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        *why = QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject json = document.object();
    // A given kind is used even when the content looks like another kind.
    if (!kind)
        kind = KindOf(json);
    if (!kind) {
        *why = QStringLiteral("not a verification report, calibration or restore record, or "
                              "certificate");
        return false;
    }
    RecordFacts f;
    f.kind = *kind;
    f.serial = Text(json, {"device.serial", "serial", "item.serial"});
    f.type = Text(json, {"device.type", "type", "item.type"});
    f.version = Text(json, {"device.version", "firmware_version", "item.version"});
    f.rangeLowKpa = Number(json, {"device.range_low_kpa", "range_low_kpa", "item.range_low_kpa"});
    f.rangeHighKpa =
        Number(json, {"device.range_high_kpa", "range_high_kpa", "item.range_high_kpa"});
    f.sessionId = Text(json, {"session_id"});
    f.operatorName = Text(json, {"operator"});
    f.verdict = Text(json, {"summary.verdict", "verdict", "outcome"});
    // Both times share the fallbacks time_utc and issued_utc, so a record with a single time gets
    // it as both start and finish.
    f.startedUtc = Time(json, {"started_utc", "time_utc", "issued_utc"});
    f.finishedUtc = Time(json, {"finished_utc", "time_utc", "issued_utc"});
    *facts = f;
    return true;
}
