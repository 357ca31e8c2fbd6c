/*
 * Converts a CalibrationRecord to and from a JSON object. Writing builds the object key by key and
 * ends with WithOutcome, which can also restate the outcome of an object already written. Reading
 * checks the format version first, then pulls every required key through a KeyReader into a local
 * record in a fixed order, so the first bad key stops the read and is named in the error. The
 * caller's record is assigned only after the UTC time also parses.
 */
#include "CalibrationRecord.h"

#include <QJsonValue>

#include <climits>
#include <cmath>

namespace {

// Indexed by the RecordOutcome value in both directions, so each name's position is the enum value
// it stands for.
const char* const kOutcomeNames[] = {"pending", "written", "abandoned"};
const char* const kKindNames[] = {"calibration", "restore"};

// Reads the keys of one record; each read that fails fills error and returns false.
class KeyReader {
public:
    // Holds a reference to json, so a reader must not outlive the object it reads.
    KeyReader(const QJsonObject& json, RecordError* error) : json_(json), error_(error) {}

    bool Text(const char* key, QString* out) {
        const QJsonValue value = json_.value(QLatin1String(key));
        if (!value.isString())
            return Missing(key, "a text");
        *out = value.toString();
        return true;
    }

    // Whatever FloatFromJson refuses is reported through Missing, either as absent or as not a
    // number.
    bool Single(const char* key, float* out) {
        return FloatFromJson(json_.value(QLatin1String(key)), out) || Missing(key, "a number");
    }

    // Accepts only a JSON number with no fraction and a size no larger than INT_MAX: 3.0 gives 3,
    // while 3.5 or the text "3" is refused as not a whole number.
    bool Integer(const char* key, int* out) {
        const QJsonValue value = json_.value(QLatin1String(key));
        const double number = value.toDouble();
        if (!value.isDouble() || number != std::floor(number) || std::fabs(number) > INT_MAX)
            return Missing(key, "a whole number");
        *out = int(number);
        return true;
    }

    bool Flag(const char* key, bool* out) {
        const QJsonValue value = json_.value(QLatin1String(key));
        if (!value.isBool())
            return Missing(key, "true or false");
        *out = value.toBool();
        return true;
    }

    // Absence is checked here so the message names the key; a present value goes to
    // CoefTableFromJson with the key as its name, and that call fills error itself.
    bool Table(const char* key, CoefTable* out) {
        if (!json_.contains(QLatin1String(key)))
            return Missing(key, "a table");
        return CoefTableFromJson(json_.value(QLatin1String(key)), QLatin1String(key), out, error_);
    }

    bool Invalid(const QString& reason) {
        return Fail(error_, RecordProblem::BadValue, {}, reason);
    }

private:
    // Tells the two failures apart by whether the key exists: an absent K gives "K" is missing,
    // while a K holding text gives "K" is not a number.
    bool Missing(const char* key, const char* kind) {
        const QString name = QStringLiteral("\"%1\"").arg(QLatin1String(key));
        const QString reason = json_.contains(QLatin1String(key))
                                   ? name + QStringLiteral(" is not ") + QLatin1String(kind)
                                   : name + QStringLiteral(" is missing");
        return Fail(error_, RecordProblem::MissingField, {}, reason);
    }

    const QJsonObject& json_;
    RecordError* error_;
};

// Pins the local time to its current offset from UTC before formatting, so the written text
// carries that offset.
QString LocalTimeText(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Older records have no kind: they are calibrations.
bool ReadKind(const QJsonObject& json, KeyReader& in, CalibrationRecord* record) {
    // An absent key sets nothing and is not an error; a present one must be text naming one of the
    // two kinds.
    if (!json.contains(QStringLiteral("kind")))
        return true;
    QString name;
    if (!in.Text("kind", &name))
        return false;
    if (name == QLatin1String(kKindNames[0]))
        return true;
    if (name != QLatin1String(kKindNames[1]))
        return in.Invalid(
            QStringLiteral("\"kind\" is \"%1\", not calibration or restore").arg(name));
    // Once the kind says restore, the source path, its hash and the forced flag are all required.
    record->kind = RecordKind::Restore;
    return in.Text("source_path", &record->sourcePath) &&
           in.Text("source_sha256", &record->sourceSha256) && in.Flag("forced", &record->forced);
}

bool ReadOutcome(KeyReader& in, CalibrationRecord* record) {
    QString name;
    if (!in.Text("outcome", &name))
        return false;
    int index = 0;
    // index stops at 3 when no name matches and otherwise equals the enum value, so "written"
    // gives RecordOutcome(1).
    while (index < 3 && name != QLatin1String(kOutcomeNames[index]))
        ++index;
    if (index == 3)
        return in.Invalid(
            QStringLiteral("\"outcome\" is \"%1\", not pending, written or abandoned").arg(name));
    record->outcome = RecordOutcome(index);
    // Only an abandoned record must carry abandoned_at; for the other outcomes the key is not
    // read.
    return record->outcome != RecordOutcome::Abandoned ||
           in.Text("abandoned_at", &record->abandonedAt);
}

} // namespace

QString RecordOutcomeName(RecordOutcome outcome) {
    return QLatin1String(kOutcomeNames[int(outcome)]);
}

QJsonObject CalibrationRecordToJson(const CalibrationRecord& r) {
    QJsonObject json{
        {QStringLiteral("format_version"), CalibrationRecord::kFormatVersion},
        {QStringLiteral("program_title"), r.programTitle},
        {QStringLiteral("program_version"), r.programVersion},
        {QStringLiteral("time_utc"), r.time.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("time_local"), LocalTimeText(r.time)},
        {QStringLiteral("serial"), r.serial},
        {QStringLiteral("firmware_version"), r.firmwareVersion},
        {QStringLiteral("range_low_kpa"), FloatToJson(r.rangeLowKpa)},
        {QStringLiteral("range_high_kpa"), FloatToJson(r.rangeHighKpa)},
        {QStringLiteral("unit_code"), r.unitCode},
        {QStringLiteral("unit_name"), r.unitName},
        {QStringLiteral("E1"), r.E1},
        {QStringLiteral("E2"), r.E2},
        {QStringLiteral("M1"), r.M1},
        {QStringLiteral("M2"), r.M2},
        {QStringLiteral("averaging"), r.averaging},
        {QStringLiteral("averaging_count"), r.averagingCount},
        {QStringLiteral("K"), FloatToJson(r.K)},
        {QStringLiteral("S"), FloatToJson(r.S)},
        {QStringLiteral("O"), FloatToJson(r.O)},
        {QStringLiteral("as_found"), CoefTableToJson(r.asFound)},
        {QStringLiteral("as_left"), CoefTableToJson(r.asLeft)},
    };
    json.insert(QStringLiteral("kind"), QLatin1String(kKindNames[int(r.kind)]));
    if (!r.sessionId.isEmpty())
        json.insert(QStringLiteral("session_id"), r.sessionId);
    // The instrument object appears only when a profile is set; port and identity are then written
    // with it even if they are empty.
    if (!r.instrumentProfile.isEmpty())
        json.insert(QStringLiteral("instrument"),
                    QJsonObject{{QStringLiteral("profile"), r.instrumentProfile},
                                {QStringLiteral("port"), r.instrumentPort},
                                {QStringLiteral("identity"), r.instrumentIdentity}});
    if (r.kind == RecordKind::Restore) {
        json.insert(QStringLiteral("source_path"), r.sourcePath);
        json.insert(QStringLiteral("source_sha256"), r.sourceSha256);
        json.insert(QStringLiteral("forced"), r.forced);
    }
    return WithOutcome(json, r.outcome, r.abandonedAt);
}

// Works on a copy and returns it; abandoned_at is removed for every other outcome, so an object
// moved away from abandoned keeps no stale time.
QJsonObject WithOutcome(QJsonObject json, RecordOutcome outcome, const QString& abandonedAt) {
    json.insert(QStringLiteral("outcome"), RecordOutcomeName(outcome));
    if (outcome == RecordOutcome::Abandoned)
        json.insert(QStringLiteral("abandoned_at"), abandonedAt);
    else
        json.remove(QStringLiteral("abandoned_at"));
    return json;
}

bool CalibrationRecordFromJson(const QJsonObject& json, CalibrationRecord* record,
                               RecordError* error) {
    KeyReader in(json, error);
    int version = 0;
    // Checked before anything else, so a file of another version fails with FormatVersion rather
    // than with whichever key it lacks.
    if (!in.Integer("format_version", &version))
        return false;
    if (version != CalibrationRecord::kFormatVersion)
        return Fail(error, RecordProblem::FormatVersion, {},
                    QStringLiteral("format version %1; this program reads version %2")
                        .arg(version)
                        .arg(CalibrationRecord::kFormatVersion));
    CalibrationRecord r;
    QString utc, local;
    // The chain stops at the first failure, leaving error about that key. ReadOutcome runs before
    // ReadKind. time_local must be present as text, although only time_utc sets the time.
    const bool read =
        in.Text("program_title", &r.programTitle) &&
        in.Text("program_version", &r.programVersion) && in.Text("time_utc", &utc) &&
        in.Text("time_local", &local) && in.Text("serial", &r.serial) &&
        in.Text("firmware_version", &r.firmwareVersion) &&
        in.Single("range_low_kpa", &r.rangeLowKpa) &&
        in.Single("range_high_kpa", &r.rangeHighKpa) && in.Integer("unit_code", &r.unitCode) &&
        in.Text("unit_name", &r.unitName) && in.Text("E1", &r.E1) && in.Text("E2", &r.E2) &&
        in.Text("M1", &r.M1) && in.Text("M2", &r.M2) && in.Flag("averaging", &r.averaging) &&
        in.Integer("averaging_count", &r.averagingCount) && in.Single("K", &r.K) &&
        in.Single("S", &r.S) && in.Single("O", &r.O) && in.Table("as_found", &r.asFound) &&
        in.Table("as_left", &r.asLeft) && ReadOutcome(in, &r) && ReadKind(json, in, &r);
    if (!read)
        return false;
    // These keys are optional: absent or of another type, they read as empty text.
    r.sessionId = json.value(QStringLiteral("session_id")).toString();
    const QJsonObject instrument = json.value(QStringLiteral("instrument")).toObject();
    r.instrumentProfile = instrument.value(QStringLiteral("profile")).toString();
    r.instrumentPort = instrument.value(QStringLiteral("port")).toString();
    r.instrumentIdentity = instrument.value(QStringLiteral("identity")).toString();
    r.time = QDateTime::fromString(utc, Qt::ISODateWithMs);
    if (!r.time.isValid())
        return in.Invalid(QStringLiteral("\"time_utc\" is not an ISO 8601 time"));
    *record = r;
    return true;
}
