// refs: the register of reference standards, listed, shown and added to.
#include "Commands.h"
#include "Output.h"
#include "ReferenceRegister.h"

#include <QDate>
#include <QDir>

namespace {

// The options of refs add by the register's key each one fills.
QList<std::pair<QString, QString>> AddOptions(const CliOptions& o) {
    // The pairs keep a fixed order; RunRefs walks them to reject any of these options given to
    // list or show, and Add walks them to build the values that ReferenceFromValues and
    // AddReference read.
    return {{QStringLiteral("serial"), o.serial},
            {QStringLiteral("certificate"), o.certificate},
            {QStringLiteral("calibrated"), o.calibrated},
            {QStringLiteral("due"), o.due},
            {QStringLiteral("uncertainty"), o.uncertainty},
            {QStringLiteral("k"), o.coverage}};
}

// Prints each readable entry as one tab-separated line of name, serial, certificate and ISO due
// date, with a fifth field, expired, when ExpiredOn holds for today; the register's errors follow
// on stderr.
Failure List() {
    const ReferenceListing listing = ListReferences();
    const QDate today = QDate::currentDate();
    for (const ReferenceEntry& e : listing.entries) {
        QString line =
            QStringList{e.name, e.serial, e.certificate, e.due.toString(Qt::ISODate)}.join(
                QLatin1Char('\t'));
        if (e.ExpiredOn(today))
            line += QStringLiteral("\texpired");
        PrintOut(line + QLatin1Char('\n'));
    }
    for (const QString& error : listing.errors)
        PrintErr(QStringLiteral("vesk-cli: ") + error + QLatin1Char('\n'));
    // Broken entries do not stop the good ones being listed; they only turn the exit into
    // RecordInvalid, with their count.
    if (!listing.errors.isEmpty())
        return {ExitCode::RecordInvalid,
                QStringLiteral("%1 broken entries in the register").arg(listing.errors.size())};
    return {};
}

Failure Show(const QString& name) {
    ReferenceEntry entry;
    QString error;
    switch (FindReference(name, &entry, &error)) {
    case Lookup::Missing:
        return {ExitCode::Usage, error};
    case Lookup::Broken:
        return {ExitCode::RecordInvalid, error};
    case Lookup::Found:
        break;
    }
    QJsonObject json = entry.ToJson();
    json.insert(QStringLiteral("expired"), entry.ExpiredOn(QDate::currentDate()));
    PrintJson(json);
    return {};
}

Failure Add(const QString& name, const CliOptions& o) {
    QMap<QString, QString> values{{QStringLiteral("name"), name}};
    // Every key goes in even when empty, except k, which is left out when empty, so
    // ReferenceFromValues sees no k at all rather than an empty one.
    for (const auto& [key, value] : AddOptions(o))
        if (!value.isEmpty() || key != QLatin1String("k"))
            values.insert(key, value);
    ReferenceEntry entry;
    QString key;
    QString why;
    // key names the value that failed: the name shows as NAME, the argument it came from, and any
    // other key as its option, for example --due.
    if (!ReferenceFromValues(values, &entry, &key, &why))
        return {ExitCode::Usage,
                QStringLiteral("refs add: %1: %2")
                    .arg(key == QLatin1String("name") ? QStringLiteral("NAME") : "--" + key, why)};
    ReferenceEntry existing;
    QString error;
    // The duplicate check uses the name as ReferenceFromValues parsed it; only Found stops the
    // add, so a Missing or Broken lookup lets it go on.
    if (FindReference(entry.name, &existing, &error) == Lookup::Found)
        return {ExitCode::Usage, QStringLiteral("refs add: the register already holds \"%1\" (%2)")
                                     .arg(entry.name, QDir::toNativeSeparators(existing.path))};
    QString path;
    if (!AddReference(values, &path, &error))
        return {ExitCode::FileError, QStringLiteral("refs add: ") + error};
    PrintOut(QDir::toNativeSeparators(path) + QLatin1Char('\n'));
    return {};
}

} // namespace

// Options of refs add given to any other subcommand fail first, before the argument count is
// looked at: refs list with a serial fails as "--serial is an option of refs add".
Failure RunRefs(const CliOptions& o) {
    const QString what = o.arguments.value(0);
    if (what != QLatin1String("add"))
        for (const auto& [key, value] : AddOptions(o))
            if (!value.isEmpty())
                return {ExitCode::Usage, QStringLiteral("--%1 is an option of refs add").arg(key)};
    if (what == QLatin1String("list") && o.arguments.size() == 1)
        return List();
    if (what == QLatin1String("show") && o.arguments.size() == 2)
        return Show(o.arguments[1]);
    if (what == QLatin1String("add") && o.arguments.size() == 2)
        return Add(o.arguments[1], o);
    return {ExitCode::Usage, QStringLiteral("refs takes list, show NAME or add NAME")};
}
