// The ambient conditions of a run as the operator states them: temperature, relative humidity
// and ambient pressure, each optional.
#pragma once

#include <QJsonObject>
#include <QLocale>
#include <QString>

#include <optional>

struct Conditions {
    std::optional<double> temperature; // °C
    std::optional<double> humidity;    // % relative
    std::optional<double> pressure;    // kPa

    bool Stated() const { return temperature || humidity || pressure; }
    // "температура 21.5 °C, относительная влажность 45 %, атмосферное давление 99.8 кПа", what
    // is missing said so, and "не указаны" when nothing is stated; or the English words.
    QString Text(QLocale::Language language) const;
    QJsonObject ToJson() const;
};

// "t=21.5,rh=45,p=99.8", any of them; empty for none. False with the reason naming the key.
bool ParseConditions(const QString& text, Conditions* conditions, QString* error);
