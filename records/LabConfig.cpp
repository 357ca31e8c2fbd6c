/*
 * Reads the lab settings file into a LabConfig that starts from its defaults, each line with a
 * known key overriding one field. A line that cannot be used is recorded in problems, with the
 * path and a 1-based line number, and reading goes on, so a file with mistakes still gives a
 * complete LabConfig.
 */
#include "LabConfig.h"

#include <QFile>
#include <QStandardPaths>

namespace {

// Only a matching pair of outer quotes is removed: "\"a b\"" gives a b, while a lone quote (size
// 1) or "\"abc" is kept as written; inner quotes are not unescaped.
QString Unquoted(const QString& value) {
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

// Sets the key's field; false when the value cannot be used.
bool Apply(LabConfig* lab, const QString& key, const QString& value, QString* why) {
    // texts and names are parallel arrays, so names[i] sets *texts[i]; a key given twice keeps its
    // last value.
    QString* const texts[] = {&lab->name, &lab->address, &lab->accreditation, &lab->prefix,
                              &lab->store};
    const char* const names[] = {"name", "address", "accreditation", "prefix", "store"};
    for (int i = 0; i < 5; ++i)
        if (key == QLatin1String(names[i])) {
            *texts[i] = value;
            return true;
        }
    if (key != QLatin1String("interval"))
        return true; // keys of later versions are not an error
    bool ok = false;
    const int days = value.toInt(&ok);
    // A rejected interval keeps the current intervalDays, the default or an earlier valid line,
    // and the message names it: with the default, "interval = 0" reports that 365 is used.
    if (ok && days > 0 && days <= 36500) {
        lab->intervalDays = days;
        return true;
    }
    *why = QStringLiteral("interval = %1 is not a number of days from 1 to 36500; %2 is used")
               .arg(value)
               .arg(lab->intervalDays);
    return false;
}

} // namespace

QString LabConfigPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/vesk/lab.ini");
}

LabConfig ReadLabConfig(const QString& path) {
    LabConfig lab;
    QFile file(path);
    if (!file.exists())
        return lab;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        lab.problems << QStringLiteral("%1: %2").arg(path, file.errorString());
        return lab;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('[')))
            continue;
        const int equals = line.indexOf(QLatin1Char('='));
        QString why = QStringLiteral("not a \"key = value\" line");
        // equals > 0 rejects both a line without '=' (index -1) and a line with an empty key ('='
        // first); they keep the default message, while a failed interval replaces it.
        if (equals > 0 && Apply(&lab, line.left(equals).trimmed(),
                                Unquoted(line.mid(equals + 1).trimmed()), &why))
            continue;
        lab.problems << QStringLiteral("%1:%2: %3").arg(path).arg(n + 1).arg(why);
    }
    return lab;
}
