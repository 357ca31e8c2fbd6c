/*
 * Formats the identity and settings read from a device: the serial as text, the unit name and
 * factor, the range in the device unit, the JSON record, and device texts decoded from
 * Windows-1251. Unit lookups go through KnownUnit, so a code outside the names table gives an
 * empty name and a factor of 1.
 */
#include "DeviceInfo.h"

#include "CoefTable.h"
#include "PressureUnits.h"
#include "Protocol.h"

#include <QStringDecoder>

namespace {

// The default -1, and any code at or past the end of the names table, count as unknown.
bool KnownUnit(int code) {
    return code >= 0 && code < int(PressureUnitNames.size());
}

} // namespace

QString DeviceInfo::SerialText() const {
    // Zero-pads to eight digits, so 1234 gives "00001234".
    return QString::asprintf("%08d", serial);
}

QString DeviceInfo::UnitName() const {
    return KnownUnit(unit) ? QString::fromUtf8(PressureUnitNames[std::size_t(unit)]) : QString();
}

float DeviceInfo::UnitFactor() const {
    return KnownUnit(unit) ? PressureUnitFactors[std::size_t(unit)] : 1.0f;
}

// The range is stored in kPa and divided by kPa per unit. For example, 1000 kPa with a factor of
// 100 gives 10.
float DeviceInfo::RangeLow() const {
    return rangeLowKpa / UnitFactor();
}

float DeviceInfo::RangeHigh() const {
    return rangeHighKpa / UnitFactor();
}

QJsonObject DeviceInfo::ToJson() const {
    QJsonObject json{{QStringLiteral("type"), type}, {QStringLiteral("address"), address}};
    // A device without settings exports only its type and address.
    if (!HasSettings())
        return json;
    json.insert(QStringLiteral("serial"), SerialText());
    json.insert(QStringLiteral("version"), version);
    json.insert(QStringLiteral("range_low_kpa"), FloatToJson(rangeLowKpa));
    json.insert(QStringLiteral("range_high_kpa"), FloatToJson(rangeHighKpa));
    json.insert(QStringLiteral("range_low"), FloatToJson(RangeLow()));
    json.insert(QStringLiteral("range_high"), FloatToJson(RangeHigh()));
    json.insert(QStringLiteral("unit"), unit);
    json.insert(QStringLiteral("unit_name"), UnitName());
    json.insert(QStringLiteral("averaging"), averaging);
    json.insert(QStringLiteral("decimals"), decimals);
    json.insert(QStringLiteral("unit_lang"), unitLang);
    json.insert(QStringLiteral("buzzer"), buzzer);
    return json;
}

QString DeviceText(const QByteArray& bytes) {
    // Without the codec, falls back to Latin-1, so each byte still becomes one character.
    QStringDecoder decoder("windows-1251");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder(bytes);
}
