// What vesk-cli writes: results on stdout, each piece flushed at once so that a pipe or a log
// file has every line the moment it is printed; messages on stderr. A write or flush to stdout
// that fails is kept, and nothing more goes there; a closed pipe on either ends the command.
#pragma once

#include "ExitCode.h"
#include "TextLayout.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

void PrintOut(const QString& text);
void PrintJson(const QJsonObject& object);
void PrintErr(const QString& text);
// true, with the file-error failure (a closed pipe's own code), once a write to stdout failed.
bool OutputLost(Failure* failure);
