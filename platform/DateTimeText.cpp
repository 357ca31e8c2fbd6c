/*
 * Formats a time by the locale's long time format with every unquoted 't' removed, so no time-zone
 * field is printed. The one-argument overload uses the system locale.
 */
#include "DateTimeText.h"

#include <QLocale>
#include <QTime>

namespace {

// Drops the time-zone fields ("t", "tt", ...) outside quoted literals.
QString WithoutTimeZone(const QString& format) {
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        // A quote toggles literal mode and is kept itself, so a 't' inside quoted text survives;
        // the trim afterwards drops the space the zone field leaves behind.
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.trimmed();
}

} // namespace

QString LongTimeText(const QTime& time, const QLocale& locale) {
    return locale.toString(time, WithoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

QString LongTimeText(const QTime& time) {
    return LongTimeText(time, QLocale::system());
}
