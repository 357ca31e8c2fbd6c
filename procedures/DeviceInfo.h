// What the identity and settings read learns about a device, and its JSON form.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>

struct DeviceInfo {
    QString type; // "43" has settings, a range and a coefficient table; "13" only measures
    int address = 0;
    std::int32_t serial = 0;
    QString version;
    float rangeLowKpa = 0.0f;
    float rangeHighKpa = 0.0f;
    int unit = -1; // the device's unit code; names and factors exist for 0..7
    int averaging = 0;
    int decimals = 0;
    int unitLang = 0;
    int buzzer = 0;

    bool HasSettings() const { return type == QLatin1String("43"); }
    // "%08d", as the window shows it.
    QString SerialText() const;
    // Empty, and kilopascals per unit 1, for a code without a name.
    QString UnitName() const;
    float UnitFactor() const;
    // The range in the device's unit, divided in single precision as the window does.
    float RangeLow() const;
    float RangeHigh() const;

    QJsonObject ToJson() const;
};

// The device's texts are in Windows-1251.
QString DeviceText(const QByteArray& bytes);
