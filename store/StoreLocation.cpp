/*
 * Turns the store's name, taken from --store, VESK_STORE, lab.ini or a default path, into a
 * StoreLocation. Text that looks like a libpq URI or key=value string is parsed by libpq and
 * rebuilt as quoted key='value' pairs. Passwords and semicolons are refused, and bounded waits are
 * added where the text sets none. Anything else is treated as a SQLite path and made absolute.
 */
#include "StoreLocation.h"

#include <QDir>
#include <QFileInfo>

#include <libpq-fe.h>

namespace {

// Bounded waits for a server that does not answer at all (a host that is off, a cable pulled),
// where the connection string sets none: for the connection, and for a reply once connected.
const std::pair<const char*, const char*> kBoundedWaits[] = {
    {"connect_timeout", "5"},  {"keepalives_idle", "5"},     {"keepalives_interval", "2"},
    {"keepalives_count", "2"}, {"tcp_user_timeout", "5000"},
};

// Escapes backslashes before quotes, so the backslashes added for quotes are not doubled. For
// example, a'b becomes 'a\'b'.
QString Quoted(QString value) {
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// A path that contains '=' also counts as a connection string.
bool IsPostgresText(const QString& text) {
    return text.startsWith(QLatin1String("postgresql://")) ||
           text.startsWith(QLatin1String("postgres://")) || text.contains(QLatin1Char('='));
}

// Rebuilds the parsed options as key='value' pairs, skipping keywords that carry no value. A URI
// therefore comes out in the same form as a key=value string.
bool ParseConninfo(const QString& text, StoreLocation* location, QString* error) {
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.toUtf8().constData(), &message);
    if (!options) {
        // libpq's message quotes the text it stumbled on, which may be a password.
        const bool secret = text.contains(QLatin1String("pass"), Qt::CaseInsensitive) ||
                            text.contains(QLatin1Char('@'));
        *error = QStringLiteral("the store's connection string is not a valid libpq connection "
                                "string or URI");
        // The libpq message is appended only when the text shows no sign of holding a password.
        if (message && !secret)
            *error += QStringLiteral(": ") + QString::fromUtf8(message).trimmed();
        PQfreemem(message);
        return false;
    }
    QStringList pairs;
    QStringList keys;
    bool semicolon = false;
    // libpq returns one entry per keyword it knows, ending with a null keyword.
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val || !*o->val)
            continue;
        const QString value = QString::fromUtf8(o->val);
        keys << QString::fromUtf8(o->keyword);
        semicolon |= value.contains(QLatin1Char(';'));
        pairs << keys.constLast() + QLatin1Char('=') + Quoted(value);
    }
    PQconninfoFree(options);
    if (keys.contains(QLatin1String("password"))) {
        *error = QStringLiteral(
            "the store's connection string holds a password; keep it in ~/.pgpass, the file "
            "PGPASSFILE names or a service file instead");
        return false;
    }
    // Qt's driver turns every ";" of the options into a blank.
    if (semicolon) {
        *error = QStringLiteral("a value of the store's connection string holds \";\", which the "
                                "PostgreSQL driver cannot pass on");
        return false;
    }
    // Each wait is added only when the text does not set it, so an explicit value wins.
    for (const auto& [key, value] : kBoundedWaits)
        if (!keys.contains(QLatin1String(key)))
            pairs << QLatin1String(key) + QLatin1Char('=') + QLatin1String(value);
    location->backend = StoreLocation::Backend::Postgres;
    location->conninfo = pairs.join(QLatin1Char(' '));
    location->sqlitePath.clear();
    return true;
}

} // namespace

QString StoreLocation::Shown() const {
    return backend == Backend::Sqlite ? sqlitePath : QStringLiteral("postgresql: ") + conninfo;
}

// Drops a "sqlite:" prefix; a relative path resolves against the current directory.
bool ParseStoreText(const QString& text, StoreLocation* location, QString* error) {
    const QString trimmed = text.trimmed();
    if (IsPostgresText(trimmed))
        return ParseConninfo(trimmed, location, error);
    QString path = trimmed;
    if (path.startsWith(QLatin1String("sqlite:")))
        path.remove(0, 7);
    if (path.isEmpty()) {
        *error = QStringLiteral("the store names no file or database");
        return false;
    }
    location->backend = StoreLocation::Backend::Sqlite;
    location->sqlitePath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    location->conninfo.clear();
    return true;
}

// The first non-blank source wins, even when it fails to parse; later sources are not tried. Its
// error is prefixed with the source, e.g. "VESK_STORE: the store names no file or database" for a
// bare "sqlite:".
bool ResolveStoreLocation(const QString& explicitText, const LabConfig& lab,
                          const QString& dataRoot, StoreLocation* location, QString* error) {
    const QString environment = qEnvironmentVariable("VESK_STORE");
    const std::pair<QString, const char*> choices[] = {
        {explicitText, "--store"}, {environment, "VESK_STORE"}, {lab.store, "lab.ini"}};
    for (const auto& [text, origin] : choices)
        if (!text.trimmed().isEmpty()) {
            location->origin = QLatin1String(origin);
            if (ParseStoreText(text, location, error))
                return true;
            *error = QStringLiteral("%1: %2").arg(QLatin1String(origin), *error);
            return false;
        }
    location->origin = QStringLiteral("default");
    return ParseStoreText(dataRoot + QStringLiteral("/vesk.sqlite"), location, error);
}
