/*
 * Writes, reads and checks the JSON file that records what a certificate was made from: its
 * number, issue time, serial, lab and the source files with their roles and hashes. Reading checks
 * the kind and format version, then the fields in a fixed order, stopping at the first problem,
 * and last that the source roles form an allowed sequence. CreateCertificateSource reserves the
 * file in the serial's folder without replacing one that exists and writes it. It accepts the file
 * only when reading it back gives the same bytes.
 */
#include "CertificateSource.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

// Position is the SourceRole value: SourceRoleName indexes by it and ParseSourceRole casts the
// index back.
const char* const kRoleNames[] = {"as-found", "adjustment", "as-left", "verification"};
const QLatin1String kKind("certificate");

bool Bad(RecordError* error, const QString& reason) {
    return Fail(error, RecordProblem::BadValue, {}, reason);
}

// where prefixes the key in messages, so inside a source entry a missing path reads
// "sources[2].path" is missing.
bool Text(const QJsonObject& json, const char* key, QString* out, RecordError* error,
          const QString& where = QString()) {
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isString()) {
        *out = value.toString();
        return true;
    }
    const QString name = QStringLiteral("\"%1%2\"").arg(where, QLatin1String(key));
    return Fail(error, RecordProblem::MissingField, {},
                json.contains(QLatin1String(key)) ? name + QStringLiteral(" is not a text")
                                                  : name + QStringLiteral(" is missing"));
}

// Present: a text; absent: empty.
bool OptionalText(const QJsonObject& json, const char* key, QString* out, RecordError* error) {
    // An absent key succeeds and leaves out untouched; a present key that is not text fails just
    // as a required one would.
    return !json.contains(QLatin1String(key)) || Text(json, key, out, error);
}

bool IsSha256(const QString& text) {
    // Lower-case and exactly 64 digits, the form QCryptographicHash's toHex gives; upper-case hex
    // is refused.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

bool ReadSource(const QJsonValue& value, int index, SourceFile* file, RecordError* error) {
    const QString where = QStringLiteral("sources[%1].").arg(index);
    if (!value.isObject())
        return Bad(error, QStringLiteral("\"sources[%1]\" is not an object").arg(index));
    const QJsonObject json = value.toObject();
    QString role;
    // All three keys must be text before any is judged by meaning: role name first, then absolute
    // path, then hash shape.
    if (!Text(json, "role", &role, error, where) ||
        !Text(json, "path", &file->path, error, where) ||
        !Text(json, "sha256", &file->sha256, error, where))
        return false;
    if (!ParseSourceRole(role, &file->role))
        return Bad(error, QStringLiteral("\"%1role\" is \"%2\", not as-found, adjustment, as-left "
                                         "or verification")
                              .arg(where, role));
    if (!QDir::isAbsolutePath(file->path))
        return Bad(error, QStringLiteral("\"%1path\" is not an absolute path").arg(where));
    if (!IsSha256(file->sha256))
        return Bad(error, QStringLiteral("\"%1sha256\" is not 64 hex digits").arg(where));
    return true;
}

// One verification, an as-found alone, or [as-found,] adjustment, as-left: in that order.
bool RolesAgree(const QList<SourceFile>& sources) {
    // The sequence must equal one of these exactly, so order counts: [as-left, adjustment] and an
    // empty list are refused, while [adjustment, as-left] without an as-found passes.
    QList<SourceRole> roles;
    for (const SourceFile& s : sources)
        roles << s.role;
    using R = SourceRole;
    const QList<QList<R>> allowed = {{R::Verification},
                                     {R::AsFound},
                                     {R::Adjustment, R::AsLeft},
                                     {R::AsFound, R::Adjustment, R::AsLeft}};
    return allowed.contains(roles);
}

bool ReadSources(const QJsonObject& json, QList<SourceFile>* sources, RecordError* error) {
    const QJsonValue value = json.value(QLatin1String("sources"));
    if (!value.isArray())
        return Fail(error, RecordProblem::MissingField, {},
                    QStringLiteral("\"sources\" is missing or not an array"));
    const QJsonArray array = value.toArray();
    // Entries are appended as they are read, so a failure can leave earlier ones in *sources;
    // CertificateSourceFromJson passes a local record's list.
    for (int i = 0; i < array.size(); ++i) {
        SourceFile file;
        if (!ReadSource(array[i], i, &file, error))
            return false;
        sources->append(file);
    }
    return RolesAgree(*sources) ||
           Bad(error, QStringLiteral("\"sources\" are not one verification, or an as-found, an "
                                     "adjustment and an as-left in that order"));
}

bool CheckNumber(const QString& number, RecordError* error) {
    // Four digits, a hyphen and five digits, after an optional prefix that ends in a hyphen and
    // holds no slash or backslash: "AB-1234-00042" and "1234-00042" pass, while "1234-42" does
    // not.
    static const QRegularExpression shape(QStringLiteral("^([^/\\\\]+-)?\\d{4}-\\d{5}$"));
    return shape.match(number).hasMatch() ||
           Bad(error,
               QStringLiteral("\"number\" is \"%1\", not <prefix>-<year>-<5 digits>").arg(number));
}

// One serialisation serves both for writing and for the read-back comparison.
QByteArray SourceBytes(const CertificateSource& source) {
    return QJsonDocument(CertificateSourceToJson(source)).toJson(QJsonDocument::Indented);
}

// Creates path exclusively: an existing file is never replaced.
bool Reserve(const QString& path, RecordError* error) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return true;
    // An existing file means a certificate of this number is already in the folder; any other
    // failure carries the system's reason.
    return Fail(error, RecordProblem::File, path,
                QFile::exists(path) ? QStringLiteral("a certificate of this number exists")
                                    : file.errorString());
}

} // namespace

QString SourceRoleName(SourceRole role) {
    return QLatin1String(kRoleNames[int(role)]);
}

bool ParseSourceRole(const QString& name, SourceRole* role) {
    // When no name matches, *role is left as it was.
    for (int i = 0; i < 4; ++i)
        if (name == QLatin1String(kRoleNames[i])) {
            *role = SourceRole(i);
            return true;
        }
    return false;
}

bool IsCertificateSource(const QJsonObject& json) {
    return json.value(QLatin1String("kind")).toString() == kKind;
}

QJsonObject CertificateSourceToJson(const CertificateSource& s) {
    QJsonArray sources;
    for (const SourceFile& file : s.sources)
        sources.append(QJsonObject{{QStringLiteral("role"), SourceRoleName(file.role)},
                                   {QStringLiteral("path"), file.path},
                                   {QStringLiteral("sha256"), file.sha256}});
    QJsonObject json{
        {QStringLiteral("format_version"), CertificateSource::kFormatVersion},
        {QStringLiteral("kind"), kKind},
        {QStringLiteral("number"), s.number},
        {QStringLiteral("issued_utc"), s.issued.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("serial"), s.serial},
        {QStringLiteral("lab"), QJsonObject{{QStringLiteral("name"), s.labName},
                                            {QStringLiteral("address"), s.labAddress},
                                            {QStringLiteral("accreditation"), s.labAccreditation}}},
        {QStringLiteral("sources"), sources},
        {QStringLiteral("pdf"), s.pdf},
    };
    // session_id and approver are written only when set, and OptionalText reads their absence back
    // as empty.
    if (!s.sessionId.isEmpty())
        json.insert(QStringLiteral("session_id"), s.sessionId);
    if (!s.approver.isEmpty())
        json.insert(QStringLiteral("approver"), s.approver);
    return json;
}

bool CertificateSourceFromJson(const QJsonObject& json, CertificateSource* source,
                               RecordError* error) {
    if (!IsCertificateSource(json))
        return Bad(error, QStringLiteral("\"kind\" is not \"certificate\""));
    const QJsonValue version = json.value(QLatin1String("format_version"));
    // An absent or non-number version reads as -1 and fails the comparison.
    if (version.toInt(-1) != CertificateSource::kFormatVersion)
        return Fail(error, RecordProblem::FormatVersion, {},
                    QStringLiteral("\"format_version\" is not %1, the version this program reads")
                        .arg(CertificateSource::kFormatVersion));
    CertificateSource s;
    QString issued;
    // An absent lab reads as an empty object, so the error reports "lab.name" is missing.
    const QJsonObject lab = json.value(QLatin1String("lab")).toObject();
    const bool read =
        Text(json, "number", &s.number, error) && Text(json, "issued_utc", &issued, error) &&
        Text(json, "serial", &s.serial, error) &&
        Text(lab, "name", &s.labName, error, QStringLiteral("lab.")) &&
        Text(lab, "address", &s.labAddress, error, QStringLiteral("lab.")) &&
        Text(lab, "accreditation", &s.labAccreditation, error, QStringLiteral("lab.")) &&
        Text(json, "pdf", &s.pdf, error) && OptionalText(json, "session_id", &s.sessionId, error) &&
        OptionalText(json, "approver", &s.approver, error) && CheckNumber(s.number, error) &&
        ReadSources(json, &s.sources, error);
    if (!read)
        return false;
    s.issued = QDateTime::fromString(issued, Qt::ISODateWithMs);
    if (!s.issued.isValid())
        return Bad(error, QStringLiteral("\"issued_utc\" is not an ISO 8601 time"));
    // A serial of only spaces is refused; CertificateFolder names the folder from the trimmed
    // serial.
    if (s.serial.trimmed().isEmpty())
        return Bad(error, QStringLiteral("\"serial\" is empty"));
    *source = s;
    return true;
}

QString CertificateFolder(const QString& serial, const QString& root) {
    return root + QStringLiteral("/certificates/") + FileNamePart(serial.trimmed());
}

QString CreateCertificateSource(CertificateSource* source, RecordError* error,
                                const QString& root) {
    const QString folder = CertificateFolder(source->serial, root);
    // The JSON and the PDF share one stem, and pdf is set before the file is written, so the saved
    // source names its PDF.
    const QString stem = folder + QLatin1Char('/') + FileNamePart(source->number);
    const QString path = stem + QStringLiteral(".json");
    source->pdf = stem + QStringLiteral(".pdf");
    // Reserving first means a second certificate with the same number fails before anything is
    // written.
    if (!MakeFolder(folder, error) || !Reserve(path, error))
        return QString();
    if (!SaveWhole(path, SourceBytes(*source), error)) {
        // A failed save removes the reserved file so the number is free again.
        QFile::remove(path);
        return QString();
    }
    // What the PDF and the store will be made from is what the disk gives back.
    CertificateSource back;
    // Reading back runs every check of CertificateSourceFromJson on what was written, so a badly
    // shaped number, for example, fails here.
    if (!ReadCertificateSource(path, &back, error))
        return QString();
    // The canonical bytes of both are compared, so any field lost or changed in reading makes the
    // creation fail.
    if (SourceBytes(back) != SourceBytes(*source)) {
        Fail(error, RecordProblem::File, path, QStringLiteral("it reads back otherwise"));
        return QString();
    }
    return path;
}

bool ReadCertificateSource(const QString& path, CertificateSource* source, RecordError* error) {
    QJsonObject json;
    if (!ReadJsonObject(path, &json, error))
        return false;
    if (CertificateSourceFromJson(json, source, error))
        return true;
    // Only a content failure is given the path here, and only when error is not null.
    if (error)
        error->path = path;
    return false;
}
