/*
 * Parses the operator's comma-separated "key=value" list of ambient conditions into a Conditions,
 * and renders a Conditions as Russian or English text and as JSON. One table of quantities drives
 * both parsing and text. Each entry ties a key to its Conditions member by pointer-to-member and
 * carries that quantity's accepted range, its error phrase, and its display names and units.
 * ParseConditions fills a local Conditions item by item and copies it out only when every item is
 * accepted, so a failed parse leaves the caller's value as it was.
 */
#include "Conditions.h"

#include <QStringList>

#include <cmath>

namespace {

// One row per condition. The value pointer-to-member lets Item and Text read or set the right
// optional without a switch. The range text is what the error puts after "not ".
struct Quantity {
    const char* key;
    std::optional<double> Conditions::*value;
    double lowest; // above it for pressure, from it for the others
    double highest;
    bool lowestAllowed;
    const char* range;
    const char* russian;
    const char* russianMissing;
    const char* english;
    const char* russianUnit;
    const char* englishUnit;
};

// Wide enough for any lab; a pressure typed in hPa or mmHg is out of it.
const Quantity kQuantities[] = {
    {"t", &Conditions::temperature, -50.0, 100.0, true, "a temperature from -50 to 100 °C",
     "температура", "температура не указана", "temperature", "°C", "°C"},
    {"rh", &Conditions::humidity, 0.0, 100.0, true, "a relative humidity from 0 to 100 %",
     "относительная влажность", "относительная влажность не указана", "relative humidity", "%",
     "%"},
    {"p", &Conditions::pressure, 0.0, 200.0, false, "an ambient pressure above 0 up to 200 kPa",
     "атмосферное давление", "атмосферное давление не указано", "ambient pressure", "кПа", "kPa"},
};

// Exact, case-sensitive match on the key, so "T" or "temp" gives nullptr.
const Quantity* Find(const QString& key) {
    for (const Quantity& q : kQuantities)
        if (key == QLatin1String(q.key))
            return &q;
    return nullptr;
}

// Writes "key: reason" into error and returns false, so a caller can return the result directly.
bool Refuse(QString* error, const QString& key, const QString& reason) {
    *error = QStringLiteral("%1: %2").arg(key, reason);
    return false;
}

bool Item(const QString& item, Conditions* read, QString* error) {
    const qsizetype equals = item.indexOf(QLatin1Char('='));
    if (equals < 0)
        return Refuse(error, item.trimmed(), QStringLiteral("not key=value (t=21.5,rh=45,p=99.8)"));
    const QString key = item.left(equals).trimmed();
    const Quantity* q = Find(key);
    if (!q)
        return Refuse(error, key, QStringLiteral("unknown; the keys are t, rh and p"));
    // A member already set means the same key came earlier in this text.
    if (read->*(q->value))
        return Refuse(error, key, QStringLiteral("given twice"));
    bool ok = false;
    const double value = item.mid(equals + 1).trimmed().toDouble(&ok);
    // The lower bound is inclusive except for pressure, and the upper bound is always inclusive.
    // So t=-50 and rh=100 pass, while p=0 and p=200.1 are refused; an empty or non-numeric value
    // fails through ok.
    const bool low = q->lowestAllowed ? value >= q->lowest : value > q->lowest;
    if (!ok || !std::isfinite(value) || !low || value > q->highest)
        return Refuse(error, key, QStringLiteral("not %1").arg(QString::fromUtf8(q->range)));
    read->*(q->value) = value;
    return true;
}

} // namespace

// Empty or whitespace-only text yields nothing stated and true. A trailing comma yields an empty
// item, which is refused as not key=value.
bool ParseConditions(const QString& text, Conditions* conditions, QString* error) {
    Conditions read;
    if (!text.trimmed().isEmpty())
        for (const QString& item : text.split(QLatin1Char(',')))
            if (!Item(item, &read, error))
                return false;
    *conditions = read;
    return true;
}

// Missing quantities are worded, not dropped, in table order. For example, only t=21.5 in English
// gives "temperature 21.5 °C, relative humidity not stated, ambient pressure not stated".
QString Conditions::Text(QLocale::Language language) const {
    const bool russian = language == QLocale::Russian;
    if (!Stated())
        return russian ? QStringLiteral("не указаны") : QStringLiteral("not stated");
    QStringList parts;
    for (const Quantity& q : kQuantities) {
        const std::optional<double>& value = this->*(q.value);
        const QString name = QString::fromUtf8(russian ? q.russian : q.english);
        if (!value)
            parts << (russian ? QString::fromUtf8(q.russianMissing)
                              : name + QStringLiteral(" not stated"));
        else
            parts << QStringLiteral("%1 %2 %3")
                         .arg(name, QString::number(*value),
                              QString::fromUtf8(russian ? q.russianUnit : q.englishUnit));
    }
    return parts.join(QStringLiteral(", "));
}

// Only stated quantities get a key, and the unit is in the key name; nothing stated gives an empty
// object.
QJsonObject Conditions::ToJson() const {
    QJsonObject json;
    const std::pair<const char*, std::optional<double>> values[] = {
        {"temperature_c", temperature}, {"humidity_percent", humidity}, {"pressure_kpa", pressure}};
    for (const auto& [key, value] : values)
        if (value)
            json.insert(QString::fromLatin1(key), *value);
    return json;
}
