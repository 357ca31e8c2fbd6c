// What vesk-cli writes: results on stdout, each piece flushed at once so that a pipe or a log
// file has every line the moment it is printed; messages on stderr.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

void PrintOut(const QString& text);
void PrintJson(const QJsonObject& object);
void PrintErr(const QString& text);

// Indented JSON in which a short object or array of plain values (a table row, a sample) stands
// on one line.
QByteArray JsonText(const QJsonObject& object);
