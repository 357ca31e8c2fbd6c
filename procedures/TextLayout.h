// Text laid out for people and files: aligned tables and readable JSON.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Right-aligned columns, two blanks apart, a line a row.
QString TextTable(const QList<QStringList>& rows);

// Indented JSON in which a short object or array of plain values (a table row, a sample) stands
// on one line.
QByteArray JsonText(const QJsonObject& object);
