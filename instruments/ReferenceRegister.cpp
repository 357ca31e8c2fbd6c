/*
 * Keeps the register of reference standards as one INI file per entry. Reading goes from
 * ReadReference through QSettings into a key/value map, then into ReferenceFromValues, which
 * checks every key and splits the uncertainty text into a share of the reading and a constant in a
 * device unit. ListReferences and FindReference walk every .ini file of the folders in order
 * through EachFile, so the earlier folder wins for a name. AddReference validates the same way,
 * refuses a name already found, and writes quoted values through a temporary file that is renamed
 * to the entry's file name.
 */
#include "ReferenceRegister.h"

#include "PressureUnits.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>

namespace {

// Used both to parse the dates and to write them back in ToJson and in messages, so a date reads
// back as it was written.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// The names a constant's unit may be written with, by device unit code, compared without
// blanks and dots; the device's own spellings (a Latin c in кгc) are among them.
const QList<QStringList>& UnitNames() {
    // A list's position is the code UnitCode returns. KpaPerUnit and ToJson index
    // PressureUnitFactors and PressureUnitNames by that same code, so this order must follow those
    // tables. Position 1 is kPa, the default constantUnit.
    static const QList<QStringList> names = {
        {QStringLiteral("MPa"), QStringLiteral("МПа")},
        {QStringLiteral("kPa"), QStringLiteral("кПа")},
        {QStringLiteral("Pa"), QStringLiteral("Па")},
        {QStringLiteral("kgf/m2"), QStringLiteral("kgf/m²"), QStringLiteral("кгс/м2"),
         QStringLiteral("кгс/м²"), QStringLiteral("кгс/м"), QStringLiteral("кгc/м")},
        {QStringLiteral("kgf/cm2"), QStringLiteral("kgf/cm²"), QStringLiteral("кгс/см2"),
         QStringLiteral("кгс/см²"), QStringLiteral("кгс/см"), QStringLiteral("кгc/см")},
        {QStringLiteral("mmHg"), QStringLiteral("ммртст")},
        {QStringLiteral("bar"), QStringLiteral("бар")},
        {QStringLiteral("psi")},
    };
    return names;
}

// The match is exact and case-sensitive once blanks and dots are gone. "k Pa" becomes "kPa" and
// gives 1, and "мм рт. ст." becomes "ммртст" and gives 5. "KPA" gives -1.
int UnitCode(const QString& written) {
    QString name = written;
    name.remove(QRegularExpression(QStringLiteral("[\\s.]")));
    for (int code = 0; code < UnitNames().size(); ++code)
        if (UnitNames()[code].contains(name))
            return code;
    return -1;
}

// A code outside the table counts as one kPa per unit, which is how Expanded treats an unknown
// unit.
double KpaPerUnit(int code) {
    return code >= 0 && code < int(PressureUnitFactors.size())
               ? double(PressureUnitFactors[std::size_t(code)])
               : 1.0;
}

// A plain decimal: no sign and no exponent, so that '+' only ever joins the two terms.
bool Amount(const QString& text, double* value) {
    // This accepts "5", "5.", ".5" and "0.005". It rejects "-1", "+2", "1e3" and the empty text,
    // and any result that is not finite.
    static const QRegularExpression number(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!number.match(text).hasMatch())
        return false;
    *value = text.toDouble();
    return std::isfinite(*value);
}

bool Term(const QString& term, ReferenceEntry* entry, bool* share, bool* constant, QString* why) {
    // This splits a term into a run of digits and dots, then a unit beginning with anything but a
    // digit, dot or blank. "0.005 kPa" gives "0.005" and "kPa", and "0.01% rdg" gives "0.01" and
    // "% rdg". "1.2.3 kPa" matches here, but Amount refuses it.
    static const QRegularExpression pattern(QStringLiteral("^([\\d.]+)\\s*([^\\d.\\s].*)$"));
    const QRegularExpressionMatch match = pattern.match(term);
    double value = 0.0;
    if (!match.hasMatch() || !Amount(match.captured(1), &value)) {
        *why = QStringLiteral("\"%1\" is not a number and a unit").arg(term);
        return false;
    }
    QString unit = match.captured(2);
    // "%rdg" and "% RDG" are accepted. The value is stored as a fraction: "0.01% rdg" gives 0.01 /
    // 100 = 0.0001.
    if (unit.startsWith(QLatin1Char('%'))) {
        if (unit.mid(1).trimmed().compare(QLatin1String("rdg"), Qt::CaseInsensitive) != 0) {
            *why = QStringLiteral("\"%1\": a share of the reading is written as N% rdg").arg(term);
            return false;
        }
        // The share and constant flags live across all terms of one text, so each kind may appear
        // at most once. "0.01% rdg + 0.02% rdg" is refused.
        if (*share) {
            *why = QStringLiteral("the share of the reading is given twice");
            return false;
        }
        *share = true;
        entry->shareOfReading = value / 100.0;
        return true;
    }
    const int code = UnitCode(unit);
    if (code < 0) {
        *why = QStringLiteral("\"%1\" is not a pressure unit (MPa, kPa, Pa, kgf/m2, kgf/cm2, "
                              "mmHg, bar, psi or their Russian names)")
                   .arg(unit);
        return false;
    }
    if (*constant) {
        *why = QStringLiteral("the constant is given twice");
        return false;
    }
    *constant = true;
    // The constant keeps its written unit. Conversion waits until Expanded knows the unit of the
    // reading.
    entry->constant = value;
    entry->constantUnit = code;
    return true;
}

bool Date(const QString& text, QDate* date) {
    *date = QDate::fromString(text, kDateFormat);
    return date->isValid();
}

// This returns false so that callers can refuse in one statement: return Refuse(...).
bool Refuse(QString* key, QString* why, const QString& which, const QString& reason) {
    *key = which;
    *why = reason;
    return false;
}

// One file a name is kept in: letters, digits, '.', '_' and '-' as they are, the rest '_'.
QString FileNameFor(const QString& name) {
    // "DPI 620/1" becomes "DPI_620_1.ini". Different names can share one file: "A B" and "A/B"
    // both give "A_B.ini".
    QString stem = name;
    for (QChar& c : stem)
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('_') &&
            c != QLatin1Char('-'))
            c = QLatin1Char('_');
    // A leading dot would make a hidden file, so ".x" becomes "_x.ini".
    if (stem.startsWith(QLatin1Char('.')))
        stem[0] = QLatin1Char('_');
    return stem + QStringLiteral(".ini");
}

// A value QSettings reads back as it was: quoted, so that commas and a leading '@' stay text.
QByteArray IniLine(const QString& key, const QString& value) {
    QString escaped = value;
    // Backslashes are doubled before quotes are escaped. Otherwise the backslash added for a quote
    // would be doubled again. For example, a"b is written as "a\"b".
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    if (escaped.startsWith(QLatin1Char('@')))
        escaped.prepend(QLatin1Char('@'));
    return (key + QStringLiteral(" = \"") + escaped + QStringLiteral("\"\n")).toUtf8();
}

// Every .ini file of the folders in order, each read; stops when visit returns false.
template <typename Visit> void EachFile(const QStringList& folders, Visit visit) {
    // Folders are taken in the given order, and files by name within a folder. Each file is read
    // in full, and a broken one is still passed to visit, with read false and its error.
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QString& file :
             dir.entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name)) {
            const QString path = dir.filePath(file);
            ReferenceEntry entry;
            QString error;
            const bool read = ReadReference(path, &entry, &error);
            if (!visit(path, read, entry, error))
                return;
        }
    }
}

} // namespace

// The share applies to the magnitude, so a vacuum reading counts like a positive one. For example,
// share 0.0001 at p = -500 kPa with 0.005 kPa gives 0.05 + 0.005 = 0.055 kPa.
double ReferenceEntry::Expanded(double p, int unit) const {
    const double inUnit =
        constantUnit == unit ? constant : constant * KpaPerUnit(constantUnit) / KpaPerUnit(unit);
    return shareOfReading * std::fabs(p) + inUnit;
}

// Dates are written in the same yyyy-MM-dd form they are read in, and the unit by its name, not
// its code.
QJsonObject ReferenceEntry::ToJson() const {
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("serial"), serial},
        {QStringLiteral("certificate"), certificate},
        {QStringLiteral("calibrated"), calibrated.toString(kDateFormat)},
        {QStringLiteral("due"), due.toString(kDateFormat)},
        {QStringLiteral("uncertainty"), uncertainty},
        {QStringLiteral("share_of_reading"), shareOfReading},
        {QStringLiteral("constant"), constant},
        {QStringLiteral("constant_unit"),
         QString::fromUtf8(PressureUnitNames[std::size_t(constantUnit)])},
        {QStringLiteral("k"), k},
        {QStringLiteral("path"), path},
    };
}

// ReferenceFromValues refuses any key not listed here, and AddReference writes keys in this order.
// The path is not a key: it comes from where the file lies.
QStringList ReferenceKeys() {
    return {QStringLiteral("name"),       QStringLiteral("serial"), QStringLiteral("certificate"),
            QStringLiteral("calibrated"), QStringLiteral("due"),    QStringLiteral("uncertainty"),
            QStringLiteral("k")};
}

bool ParseReferenceUncertainty(const QString& text, ReferenceEntry* entry, QString* why) {
    // Parsing works on a copy, so a failure leaves *entry as it was. Both terms start at zero in
    // kPa, so "0.005 kPa" alone leaves the share at 0, and "0.01% rdg" alone leaves the constant
    // at 0 kPa.
    ReferenceEntry parsed = *entry;
    parsed.shareOfReading = 0.0;
    parsed.constant = 0.0;
    parsed.constantUnit = 1;
    bool share = false;
    bool constant = false;
    if (text.trimmed().isEmpty()) {
        *why = QStringLiteral("empty; for example 0.01% rdg + 0.005 kPa");
        return false;
    }
    // An unquoted value with commas reaches this point joined with ", " by ReadReference, and is
    // refused here with the decimal-point reason.
    if (text.contains(QLatin1Char(','))) {
        *why = QStringLiteral("\"%1\": the decimal point is written '.'").arg(text.trimmed());
        return false;
    }
    // Since Amount allows no sign, '+' only ever separates terms. A trailing "+" leaves an empty
    // term, which Term refuses as not a number and a unit.
    for (const QString& term : text.split(QLatin1Char('+')))
        if (!Term(term.trimmed(), &parsed, &share, &constant, why))
            return false;
    // The text is kept trimmed but otherwise as written, not rebuilt from the parsed terms.
    parsed.uncertainty = text.trimmed();
    *entry = parsed;
    return true;
}

bool ReferenceFromValues(const QMap<QString, QString>& values, ReferenceEntry* entry, QString* key,
                         QString* why) {
    // Unknown keys are checked first, so a stray key refuses the whole entry. QMap runs in key
    // order, so of several unknown keys the alphabetically first is the one named.
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!ReferenceKeys().contains(it.key()))
            return Refuse(key, why, it.key(), QStringLiteral("unknown key"));
    ReferenceEntry read;
    const QStringList texts{QStringLiteral("name"), QStringLiteral("serial"),
                            QStringLiteral("certificate")};
    for (const QString& name : texts) {
        const QString value = values.value(name).trimmed();
        if (value.isEmpty())
            return Refuse(key, why, name, QStringLiteral("missing"));
        // This looks inside the text, catching a tab or line break that trimmed() leaves in place.
        // Only name, serial and certificate are checked this way.
        if (std::any_of(value.begin(), value.end(),
                        [](QChar c) { return c.category() == QChar::Other_Control; }))
            return Refuse(key, why, name, QStringLiteral("holds a control character"));
    }
    read.name = values.value(QStringLiteral("name")).trimmed();
    read.serial = values.value(QStringLiteral("serial")).trimmed();
    read.certificate = values.value(QStringLiteral("certificate")).trimmed();
    // Both dates are required, and calibrated is checked first, so it is named first when both are
    // bad.
    for (const QString& name : {QStringLiteral("calibrated"), QStringLiteral("due")})
        if (!Date(values.value(name).trimmed(),
                  name == QLatin1String("due") ? &read.due : &read.calibrated))
            return Refuse(key, why, name, QStringLiteral("not a date YYYY-MM-DD"));
    // Equal dates pass: due is the last usable day, and ExpiredOn only refuses days after it.
    if (read.due < read.calibrated)
        return Refuse(key, why, QStringLiteral("due"),
                      QStringLiteral("before the calibration date %1")
                          .arg(read.calibrated.toString(kDateFormat)));
    QString reason;
    if (!ParseReferenceUncertainty(values.value(QStringLiteral("uncertainty")), &read, &reason))
        return Refuse(key, why, QStringLiteral("uncertainty"), reason);
    // k is optional. Without it the default 2.0 stays. "0" fails the > 0 test, and "-1" fails
    // Amount.
    if (values.contains(QStringLiteral("k"))) {
        const QString k = values.value(QStringLiteral("k")).trimmed();
        if (!Amount(k, &read.k) || !(read.k > 0.0))
            return Refuse(key, why, QStringLiteral("k"),
                          QStringLiteral("not a coverage factor above 0"));
    }
    *entry = read;
    return true;
}

// Every error is prefixed with the path in native separators.
bool ReadReference(const QString& path, ReferenceEntry* entry, QString* error) {
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) {
        *error = QStringLiteral("%1: cannot read the reference").arg(shown);
        return false;
    }
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        *error = QStringLiteral("%1: not an INI file").arg(shown);
        return false;
    }
    QMap<QString, QString> values;
    // Keys inside an INI section come back as "section/key", which ReferenceFromValues refuses as
    // unknown.
    for (const QString& key : settings.allKeys()) {
        const QVariant value = settings.value(key);
        // An unquoted value with commas reads as a list; the commas belong to the text.
        values.insert(key, value.typeId() == QMetaType::QStringList
                               ? value.toStringList().join(QStringLiteral(", "))
                               : value.toString());
    }
    // Without a name key, the entry is named after its file: "DPI.620.ini" gives "DPI.620".
    if (!values.contains(QStringLiteral("name")))
        values.insert(QStringLiteral("name"), file.completeBaseName());
    QString key;
    QString why;
    if (!ReferenceFromValues(values, entry, &key, &why)) {
        *error = QStringLiteral("%1: %2: %3").arg(shown, key, why);
        return false;
    }
    // The absolute path is kept for messages such as AddReference's duplicate refusal.
    entry->path = file.absoluteFilePath();
    return true;
}

// The writable config folder comes first. It is where AddReference writes by default, since it
// takes the first folder.
QStringList ReferenceFolders() {
    const QString below = QStringLiteral("vesk/references");
    QStringList folders;
    folders << QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                   QLatin1Char('/') + below;
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << data + QLatin1Char('/') + below;
    return folders;
}

ReferenceListing ListReferences(const QStringList& folders) {
    ReferenceListing listing;
    QStringList names;
    EachFile(folders,
             [&](const QString&, bool read, const ReferenceEntry& entry, const QString& error) {
                 // Every broken file is reported. A later file with a name already seen is dropped
                 // without a word, so entries follow folder order, then file-name order.
                 if (!read)
                     listing.errors << error;
                 else if (!names.contains(entry.name)) {
                     names << entry.name;
                     listing.entries << entry;
                 }
                 return true;
             });
    return listing;
}

Lookup FindReference(const QString& name, ReferenceEntry* entry, QString* error,
                     const QStringList& folders) {
    // The lookup matches the name stored inside each file, trimmed, not the file name. A broken
    // file only counts when its file name is the one this name would be written to.
    const QString fileName = FileNameFor(name.trimmed());
    Lookup result = Lookup::Missing;
    EachFile(folders,
             [&](const QString& path, bool read, const ReferenceEntry& e, const QString& why) {
                 if (read && e.name == name.trimmed()) {
                     *entry = e;
                     result = Lookup::Found;
                 } else if (!read && QFileInfo(path).fileName() == fileName) {
                     *error = why;
                     result = Lookup::Broken;
                 }
                 // Scanning stops at the first Found or Broken. For example, a broken DPI_620.ini
                 // in the user folder makes "DPI 620" Broken, even if a data folder holds a good
                 // one.
                 return result == Lookup::Missing;
             });
    if (result == Lookup::Missing)
        *error = QStringLiteral("no reference \"%1\" in the register (looked in %2)")
                     .arg(name, folders.join(QStringLiteral(", ")));
    return result;
}

QString ExpiryRefusal(const ReferenceEntry& entry, const QDate& day) {
    // The due day itself is still in date. Only the day after is refused.
    if (!entry.ExpiredOn(day))
        return QString();
    return QStringLiteral("the reference \"%1\" is past its due date %2")
        .arg(entry.name, entry.due.toString(kDateFormat));
}

bool AddReference(const QMap<QString, QString>& values, QString* path, QString* error,
                  const QStringList& folders) {
    ReferenceEntry entry;
    QString key;
    QString why;
    if (!ReferenceFromValues(values, &entry, &key, &why)) {
        *error = QStringLiteral("%1: %2").arg(key, why);
        return false;
    }
    ReferenceEntry existing;
    QString notFound;
    // Only Found blocks the add. A Missing or Broken lookup lets the write go ahead, and its error
    // text is unused.
    if (FindReference(entry.name, &existing, &notFound, folders) == Lookup::Found) {
        *error = QStringLiteral("the register already holds \"%1\" (%2)")
                     .arg(entry.name, QDir::toNativeSeparators(existing.path));
        return false;
    }
    // folders must hold at least one folder.
    const QString folder = folders.constFirst();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("%1: the folder cannot be created").arg(folder);
        return false;
    }
    QByteArray text;
    // Only keys that were given are written, trimmed and in ReferenceKeys order. The quoting lets
    // ReadReference read them back unchanged.
    for (const QString& k : ReferenceKeys())
        if (values.contains(k))
            text += IniLine(k, values.value(k).trimmed());
    const QString target = QDir(folder).filePath(FileNameFor(entry.name));
    // The file is made in the target folder, so the rename stays on one file system. Its ".new-"
    // name does not end in .ini, so EachFile never picks it up while it is being written.
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral(".new-XXXXXX")));
    // The rename never replaces a file: a name taken meanwhile, or one whose file name is
    // another's, is refused. A temporary file is its owner's alone; the register is for
    // everyone at the bench to read.
    if (!file.open() || file.write(text) != text.size() || !file.flush() ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ReadGroup | QFileDevice::ReadOther) ||
        !file.rename(target)) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(target),
                                              QFileInfo::exists(target) ? QStringLiteral("exists")
                                                                        : file.errorString());
        return false;
    }
    // After the rename, the file under the target name is the entry. Without this, the destructor
    // would remove it. On every failure path the temporary file is still removed.
    file.setAutoRemove(false);
    *path = target;
    return true;
}
