/*
 * Reads the files a certificate is made from and works out what each one is. Every file is read
 * whole, hashed and parsed, then taken as a verification report or a calibration record, and its
 * serial, session and times are extracted. GatherCertificateInputs then checks that the files are
 * distinct and belong to one transducer and session. AssignRoles gives each report its role from
 * what it states and from its times against the record's, and sorts the list by role. Each refusal
 * is a sentence naming the files concerned.
 */
#include "CertificateInputs.h"

#include "CalibrationRecord.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>

namespace {

// Sets the reason and returns false, so a check can end in return Refuse(...) or sit inside a &&
// or ?: chain.
bool Refuse(QString* error, const QString& reason) {
    *error = reason;
    return false;
}

QDateTime Time(const QJsonObject& json, const char* key) {
    return QDateTime::fromString(json.value(QLatin1String(key)).toString(), Qt::ISODateWithMs);
}

// Recognised by shape alone; ReadCertificateInput tests this before IsRecord, so an object
// matching both is read as a report.
bool IsReport(const QJsonObject& json) {
    return json.value(QLatin1String("device")).isObject() &&
           json.value(QLatin1String("points")).isArray();
}

bool IsRecord(const QJsonObject& json) {
    return json.contains(QLatin1String("as_found")) && json.contains(QLatin1String("as_left"));
}

// Accepts only the record of an adjustment whose table was written: a restore, a pending record
// and an abandoned one are all refused.
bool ReadRecord(CertificateInput* input, QString* error) {
    CalibrationRecord record;
    RecordError bad;
    if (!CalibrationRecordFromJson(input->json, &record, &bad))
        return Refuse(error,
                      QStringLiteral("%1: calibration record: %2").arg(input->given, bad.reason));
    if (record.kind == RecordKind::Restore)
        return Refuse(error, QStringLiteral("%1 is the record of a restore, not of an adjustment")
                                 .arg(input->given));
    if (record.outcome != RecordOutcome::Written)
        return Refuse(error, QStringLiteral("%1: the adjustment's table was not written (%2)")
                                 .arg(input->given, RecordOutcomeName(record.outcome)));
    input->record = true;
    input->serial = record.serial.trimmed();
    input->sessionId = record.sessionId;
    // A record has one moment, which serves as both start and end when RoleAround places reports
    // around it.
    input->started = input->finished = record.time;
    input->role = SourceRole::Adjustment;
    return true;
}

// An absent summary reads as an empty object, so complete reads as false; a report with complete
// true but verdict "incomplete" is refused too.
bool Complete(const QJsonObject& report) {
    const QJsonObject summary = report.value(QLatin1String("summary")).toObject();
    return summary.value(QLatin1String("complete")).toBool(false) &&
           summary.value(QLatin1String("verdict")).toString() != QLatin1String("incomplete");
}

bool ReadReport(CertificateInput* input, QString* error) {
    const QJsonObject& json = input->json;
    // A missing device or serial reads as empty text, which OneTransducer then refuses; the role
    // stays Verification until AssignRoles.
    input->serial = json.value(QLatin1String("device"))
                        .toObject()
                        .value(QLatin1String("serial"))
                        .toString()
                        .trimmed();
    input->sessionId = json.value(QLatin1String("session_id")).toString();
    input->started = Time(json, "started_utc");
    input->finished = Time(json, "finished_utc");
    if (!input->started.isValid() || !input->finished.isValid())
        return Refuse(error, QStringLiteral("%1: \"started_utc\" and \"finished_utc\" are not both "
                                            "ISO 8601 times")
                                 .arg(input->given));
    if (!Complete(json))
        return Refuse(error,
                      QStringLiteral("%1 is a run that did not finish; a certificate is made "
                                     "of finished runs")
                          .arg(input->given));
    return true;
}

// Each file with what it shows, for a refusal that names them all.
QString Listed(const QList<CertificateInput>& files, QString CertificateInput::*shown,
               const char* label) {
    // shown picks the field, so one helper lists either serials or sessions, e.g. "a.json (serial
    // 17), b.json (serial 18)".
    QStringList parts;
    for (const CertificateInput& f : files)
        parts << QStringLiteral("%1 (%2 %3)").arg(f.given, QLatin1String(label), f.*shown);
    return parts.join(QStringLiteral(", "));
}

bool OneTransducer(const QList<CertificateInput>& files, QString* error) {
    for (const CertificateInput& f : files)
        if (f.serial.isEmpty())
            return Refuse(error, QStringLiteral("%1 names no serial number").arg(f.given));
    // Compared through SameSerial, so serials 0017 and 17 count as one transducer.
    for (const CertificateInput& f : files)
        if (!SameSerial(f.serial, files.constFirst().serial))
            return Refuse(error, QStringLiteral("the files are of different transducers: %1")
                                     .arg(Listed(files, &CertificateInput::serial, "serial")));
    // Files without a session id are left out of this check; the others must all carry the first
    // one's id.
    QList<CertificateInput> sessions;
    for (const CertificateInput& f : files)
        if (!f.sessionId.isEmpty())
            sessions << f;
    for (const CertificateInput& f : sessions)
        if (f.sessionId != sessions.constFirst().sessionId)
            return Refuse(error,
                          QStringLiteral("the files are of different sessions: %1")
                              .arg(Listed(sessions, &CertificateInput::sessionId, "session")));
    // Equal absolute paths or equal content hashes both count as the same file, so a copy under
    // another name is caught too.
    for (int i = 0; i < files.size(); ++i)
        for (int j = 0; j < i; ++j)
            if (files[i].path == files[j].path || files[i].sha256 == files[j].sha256)
                return Refuse(error, QStringLiteral("%1 and %2 are the same file")
                                         .arg(files[j].given, files[i].given));
    return true;
}

// A v2 report's own word for its role; Verification when it has none.
bool StatedRole(const CertificateInput& report, SourceRole* role, QString* error) {
    // Set first so that an absent or empty kind leaves Verification; "adjustment" is refused here,
    // because only a record is given that role.
    const QString kind = report.json.value(QLatin1String("kind")).toString();
    *role = SourceRole::Verification;
    if (kind.isEmpty() || kind == QLatin1String("verification"))
        return true;
    if (kind == QLatin1String("as-found") || kind == QLatin1String("as-left"))
        return ParseSourceRole(kind, role);
    return Refuse(error, QStringLiteral("%1: \"kind\" is \"%2\", not verification, as-found or "
                                        "as-left")
                             .arg(report.given, kind));
}

// Before or after the adjustment, by what the report says or else by its times.
bool RoleAround(CertificateInput* report, const CertificateInput& record, QString* error) {
    SourceRole stated;
    if (!StatedRole(*report, &stated, error))
        return false;
    // Both compare against the record's one moment. With a record at 10:00, a run from 09:00 to
    // 09:30 is before, and one ending at exactly 10:00 is still before. One from 10:15 to 10:45 is
    // after, and one from 09:50 to 10:10 is neither and is refused below.
    const bool before = report->finished <= record.started;
    const bool after = report->started >= record.started;
    if (stated == SourceRole::AsFound && !before)
        return Refuse(error, QStringLiteral("%1 is an as-found run but ended after the adjustment "
                                            "%2")
                                 .arg(report->given, record.given));
    if (stated == SourceRole::AsLeft && !after)
        return Refuse(error, QStringLiteral("%1 is an as-left run but started before the "
                                            "adjustment %2")
                                 .arg(report->given, record.given));
    if (!before && !after)
        return Refuse(error, QStringLiteral("%1 ran while the adjustment %2 was written")
                                 .arg(report->given, record.given));
    report->role = before ? SourceRole::AsFound : SourceRole::AsLeft;
    return true;
}

bool RolesWithoutRecord(QList<CertificateInput>& reports, QString* error) {
    // Without a record only one report is allowed; the caller has already refused an empty list,
    // so first() has an element.
    if (reports.size() > 1)
        return Refuse(error, QStringLiteral("%1 runs and no calibration record: a certificate "
                                            "holds one run, or an as-found and an as-left run "
                                            "with the adjustment between them")
                                 .arg(reports.size()));
    CertificateInput& report = reports.first();
    if (!StatedRole(report, &report.role, error))
        return false;
    // A lone as-left report is refused because it needs the record it follows.
    return report.role != SourceRole::AsLeft ||
           Refuse(error, QStringLiteral("%1 is an as-left run: give the calibration record of "
                                        "the adjustment it follows too")
                             .arg(report.given));
}

const CertificateInput* WithRole(const QList<CertificateInput>& files, SourceRole role) {
    const auto found = std::find_if(files.begin(), files.end(),
                                    [role](const CertificateInput& f) { return f.role == role; });
    return found == files.end() ? nullptr : &*found;
}

bool OnePerRole(const QList<CertificateInput>& files, QString* error) {
    // Catches, for example, two reports that both ran before the adjustment and so would both have
    // become as-found.
    for (int i = 0; i < files.size(); ++i)
        for (int j = 0; j < i; ++j)
            if (files[i].role == files[j].role)
                return Refuse(
                    error, QStringLiteral("%1 and %2 are both %3 runs")
                               .arg(files[j].given, files[i].given, SourceRoleName(files[i].role)));
    return true;
}

// The record names the as-found report it followed; that one and no other belongs with it.
bool NamedAsFound(const QList<CertificateInput>& files, const CertificateInput& record,
                  QString* error) {
    const QJsonObject named = record.json.value(QLatin1String("as_found_report")).toObject();
    const QString sha = named.value(QLatin1String("sha256")).toString();
    const CertificateInput* asFound = WithRole(files, SourceRole::AsFound);
    // An absent as_found_report or sha256 requires no particular report; otherwise the match is by
    // content hash alone, and the named path appears only in messages.
    if (sha.isEmpty() || (asFound && asFound->sha256 == sha))
        return true;
    const QString path = named.value(QLatin1String("path")).toString();
    if (!asFound)
        return Refuse(error, QStringLiteral("the adjustment %1 follows the as-found run %2: give "
                                            "that report too")
                                 .arg(record.given, path));
    return Refuse(error, QStringLiteral("%1 is not the as-found run the adjustment %2 follows "
                                        "(%3, SHA-256 %4)")
                             .arg(asFound->given, record.given, path, sha));
}

bool AssignRoles(QList<CertificateInput>& files, QString* error) {
    // Each list keeps the given order; roles are set on these copies, and files is rebuilt from
    // them below.
    QList<CertificateInput> records, reports;
    for (const CertificateInput& f : files)
        (f.record ? records : reports) << f;
    if (records.size() > 1)
        return Refuse(error, QStringLiteral("%1 and %2 are both calibration records: a certificate "
                                            "holds one adjustment")
                                 .arg(records[0].given, records[1].given));
    if (reports.isEmpty())
        return Refuse(error, QStringLiteral("no verification report among the files"));
    if (records.isEmpty() && !RolesWithoutRecord(reports, error))
        return false;
    // Without a record this loop does nothing, since RolesWithoutRecord has already set the one
    // report's role.
    for (CertificateInput& report : reports)
        if (!records.isEmpty() && !RoleAround(&report, records.first(), error))
            return false;
    files = records + reports;
    if (!OnePerRole(files, error))
        return false;
    // The role enum's values follow kRoleNames, so this sorts as-found, adjustment and as-left in
    // that order, leaving a lone verification on its own.
    std::stable_sort(
        files.begin(), files.end(),
        [](const CertificateInput& a, const CertificateInput& b) { return a.role < b.role; });
    // With a record, an as-left run must be present, and any as-found must be the one the record
    // names.
    if (records.isEmpty())
        return true;
    if (!WithRole(files, SourceRole::AsLeft))
        return Refuse(error, QStringLiteral("the adjustment %1 has no as-left run among the files")
                                 .arg(records.first().given));
    return NamedAsFound(files, records.first(), error);
}

QString SessionOf(const QList<CertificateInput>& files) {
    for (const CertificateInput& f : files)
        if (!f.sessionId.isEmpty())
            return f.sessionId;
    return QString();
}

} // namespace

// When both texts parse as unsigned integers they compare as numbers, so "00017" and "17" agree;
// otherwise, as with "A17" against "17", the trimmed texts must be equal.
bool SameSerial(const QString& a, const QString& b) {
    bool aNumber = false, bNumber = false;
    const qulonglong x = a.toULongLong(&aNumber);
    const qulonglong y = b.toULongLong(&bNumber);
    return aNumber && bNumber ? x == y : a.trimmed() == b.trimmed();
}

bool ReadCertificateInput(const QString& path, CertificateInput* input, QString* error) {
    // Built in a local so that *input is assigned only when the whole file reads.
    CertificateInput in;
    in.given = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Refuse(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // The absolute path and the hash of the raw bytes are what OneTransducer compares to find a
    // file given twice.
    in.path = QFileInfo(path).absoluteFilePath();
    in.sha256 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse);
    // A parse error leaves a document that is not an object, so broken JSON and a top-level array
    // get the same message.
    if (!document.isObject())
        return Refuse(error, QStringLiteral("%1: not a JSON object").arg(path));
    in.json = document.object();
    const bool read = IsReport(in.json)   ? ReadReport(&in, error)
                      : IsRecord(in.json) ? ReadRecord(&in, error)
                                          : Refuse(error, QStringLiteral("%1: neither a "
                                                                         "verification report "
                                                                         "nor a calibration "
                                                                         "record")
                                                              .arg(path));
    if (read)
        *input = in;
    return read;
}

bool GatherCertificateInputs(const QStringList& paths, CertificateInputs* inputs, QString* error) {
    QList<CertificateInput> files;
    for (const QString& path : paths) {
        CertificateInput input;
        // Stops at the first file that fails, with that file's reason left in error.
        if (!ReadCertificateInput(path, &input, error))
            return false;
        files << input;
    }
    if (files.isEmpty())
        return Refuse(error, QStringLiteral("no files"));
    if (!OneTransducer(files, error) || !AssignRoles(files, error))
        return false;
    // The list is sorted by role by now, so the serial comes from the last file, the as-left or
    // the lone report; the others agree with it only by SameSerial.
    inputs->serial = files.constLast().serial;
    inputs->sessionId = SessionOf(files);
    inputs->files = files;
    return true;
}

QList<SourceFile> SourceFiles(const CertificateInputs& inputs) {
    QList<SourceFile> sources;
    for (const CertificateInput& f : inputs.files)
        sources.append({f.role, f.path, f.sha256});
    return sources;
}
