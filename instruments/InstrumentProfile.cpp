/*
 * Reads an instrument profile from an INI file and checks it: unknown keys and bad rate, line-end
 * or time-out values are refused, a read command is required, and a stop command is required
 * wherever the profile drives the output. Each refusal names the file and key. Profiles are looked
 * up by name across an ordered list of folders, or opened directly from a path.
 */
#include "InstrumentProfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Any key outside this list, including a key inside an INI group, refuses the whole file.
const QStringList kKeys = {
    QStringLiteral("name"),     QStringLiteral("baud"),  QStringLiteral("line_end"),
    QStringLiteral("identify"), QStringLiteral("setup"), QStringLiteral("set"),
    QStringLiteral("start"),    QStringLiteral("stop"),  QStringLiteral("vent"),
    QStringLiteral("output?"),  QStringLiteral("read"),  QStringLiteral("timeout_ms")};

constexpr int kLongestTimeoutMs = 60000;
constexpr int kFastestBaud = 4000000;

// QSettings reads an unquoted value with commas as a list; a command keeps its commas.
QString Text(const QSettings& settings, const QString& key) {
    // Example: "A,B" comes back as "A, B", since the list parts are rejoined with a comma and a
    // space.
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", ")).trimmed();
    return value.toString().trimmed();
}

// An absent key succeeds and leaves *number as it was. A present key must be a whole number from 1
// to highest, so "0", "-5" and "9600 baud" are all refused.
bool PositiveNumber(const QSettings& settings, const QString& key, int highest, int* number) {
    if (!settings.contains(key))
        return true;
    bool ok = false;
    const int value = Text(settings, key).toInt(&ok);
    if (!ok || value <= 0 || value > highest)
        return false;
    *number = value;
    return true;
}

bool LineEnd(const QString& text, QByteArray* lineEnd) {
    // The names match in any case, such as "lf" or "Crlf". Escapes such as "\n" are refused.
    const QString name = text.toUpper();
    if (name == QLatin1String("LF"))
        *lineEnd = "\n";
    else if (name == QLatin1String("CR"))
        *lineEnd = "\r";
    else if (name == QLatin1String("CRLF"))
        *lineEnd = "\r\n";
    else
        return false;
    return true;
}

QString Refusal(const QString& path, const QString& key, const QString& reason) {
    return QStringLiteral("%1: %2: %3").arg(QDir::toNativeSeparators(path), key, reason);
}

} // namespace

QString InstrumentProfile::SetCommand(double kPa) const {
    // Examples: 101.325 gives "101.3250" and then "101.325"; 100 gives "100.0000", then "100.",
    // then "100"; a tiny negative value gives "-0.0000" and then "0". Every "{value}" in set is
    // replaced.
    QString value = QString::number(kPa, 'f', 4);
    while (value.endsWith(QLatin1Char('0')))
        value.chop(1);
    if (value.endsWith(QLatin1Char('.')))
        value.chop(1);
    if (value == QLatin1String("-0"))
        value = QStringLiteral("0");
    return QString(set).replace(QLatin1String("{value}"), value);
}

bool ReadInstrumentProfile(const QString& path, InstrumentProfile* profile, QString* error) {
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) {
        *error = QStringLiteral("%1: cannot read the profile").arg(QDir::toNativeSeparators(path));
        return false;
    }
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        *error = QStringLiteral("%1: not an INI file").arg(QDir::toNativeSeparators(path));
        return false;
    }
    for (const QString& key : settings.allKeys()) {
        if (!kKeys.contains(key)) {
            *error = Refusal(path, key, QStringLiteral("unknown key"));
            return false;
        }
    }

    // The profile is filled in a local copy and copied out only on success, so a refused file
    // leaves *profile untouched.
    InstrumentProfile read;
    read.path = file.absoluteFilePath();
    // Without a name key, "pump.v2.ini" is named "pump.v2".
    read.name = settings.contains(QStringLiteral("name")) ? Text(settings, QStringLiteral("name"))
                                                          : file.completeBaseName();
    if (!PositiveNumber(settings, QStringLiteral("baud"), kFastestBaud, &read.baud)) {
        *error = Refusal(path, QStringLiteral("baud"), QStringLiteral("not a line rate"));
        return false;
    }
    if (settings.contains(QStringLiteral("line_end")) &&
        !LineEnd(Text(settings, QStringLiteral("line_end")), &read.lineEnd)) {
        *error = Refusal(path, QStringLiteral("line_end"), QStringLiteral("not LF, CR or CRLF"));
        return false;
    }
    if (!PositiveNumber(settings, QStringLiteral("timeout_ms"), kLongestTimeoutMs,
                        &read.timeoutMs)) {
        *error = Refusal(
            path, QStringLiteral("timeout_ms"),
            QStringLiteral("not a number of milliseconds from 1 to %1").arg(kLongestTimeoutMs));
        return false;
    }
    read.identify = Text(settings, QStringLiteral("identify"));
    // Several setup commands are a QSettings list: separated by commas, each quoted when it
    // holds a comma itself.
    for (const QString& command : settings.value(QStringLiteral("setup")).toStringList()) {
        if (!command.trimmed().isEmpty())
            read.setup << command.trimmed();
    }
    read.set = Text(settings, QStringLiteral("set"));
    read.start = Text(settings, QStringLiteral("start"));
    read.stop = Text(settings, QStringLiteral("stop"));
    read.vent = Text(settings, QStringLiteral("vent"));
    read.outputQuery = Text(settings, QStringLiteral("output?"));
    read.read = Text(settings, QStringLiteral("read"));
    if (read.read.isEmpty()) {
        *error = Refusal(path, QStringLiteral("read"), QStringLiteral("missing"));
        return false;
    }
    if (!read.set.isEmpty() && !read.set.contains(QLatin1String("{value}"))) {
        *error = Refusal(path, QStringLiteral("set"), QStringLiteral("has no {value}"));
        return false;
    }
    // Whatever can switch the output on must be able to switch it off at the end of a run.
    if (read.Drives() && read.stop.isEmpty()) {
        *error = Refusal(path, QStringLiteral("stop"),
                         QStringLiteral("missing, and required where set or start is given"));
        return false;
    }
    *profile = read;
    return true;
}

// The order is the user's config folder, then each data location, then the VESK_SOURCE_PROFILES
// folder fixed at build time. Because FindInstrumentProfile takes the first match, a user copy
// overrides the others.
QStringList InstrumentProfileFolders() {
    const QString below = QStringLiteral("vesk/instruments");
    QStringList folders;
    folders << QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                   QLatin1Char('/') + below;
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << data + QLatin1Char('/') + below;
    folders << QStringLiteral(VESK_SOURCE_PROFILES);
    return folders;
}

QString FindInstrumentProfile(const QString& name, const QStringList& folders) {
    for (const QString& folder : folders) {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".ini");
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

bool LoadInstrumentProfile(const QString& nameOrPath, InstrumentProfile* profile, QString* error) {
    // Anything containing "/" or ending in ".ini" is read as a path. A backslash path without
    // ".ini" is looked up as a name.
    if (nameOrPath.contains(QLatin1Char('/')) || nameOrPath.endsWith(QLatin1String(".ini")))
        return ReadInstrumentProfile(nameOrPath, profile, error);
    const QString path = FindInstrumentProfile(nameOrPath);
    // The error lists every folder searched, in search order.
    if (path.isEmpty()) {
        *error = QStringLiteral("no instrument profile \"%1\" (looked in %2)")
                     .arg(nameOrPath, InstrumentProfileFolders().join(QStringLiteral(", ")));
        return false;
    }
    return ReadInstrumentProfile(path, profile, error);
}
