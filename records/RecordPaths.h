// Where records and journals live, and how their files are made: folders created as needed,
// names from the UTC time, and never a file replaced.
#pragma once

#include "RecordError.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QString>

// <GenericDataLocation>/vesk, so ~/.local/share/vesk by default.
QString RecordsRoot();

// The UTC time as a file name stem: yyyyMMdd-HHmmssZ.
QString UtcStamp(const QDateTime& time);

// text with every character that is not a letter, digit, '.', '_' or '-' made '_';
// "unknown" when empty.
QString FileNamePart(const QString& text);

// Creates folder and its parents; on failure error says which folder and why.
bool MakeFolder(const QString& folder, RecordError* error);

// Creates and opens, unbuffered, for writing folder/<stem><suffix>, or <stem>-2<suffix>, -3 ...
// when that exists. The file is created exclusively, so no existing file is ever replaced.
bool OpenNewFile(QFile& file, const QString& folder, const QString& stem, const QString& suffix,
                 RecordError* error);

// Writes bytes as a whole over path at once (a temporary file renamed into place): a failure or
// a crash leaves the file as it was.
bool SaveWhole(const QString& path, const QByteArray& bytes, RecordError* error);

// A new file folder/<stem><suffix> (folders created, a suffix -2, -3 ... when taken) holding
// bytes, written whole. Its path, or an empty text with error naming the path and the reason.
QString CreateNewFile(const QString& folder, const QString& stem, const QString& suffix,
                      const QByteArray& bytes, RecordError* error);

// The JSON object in the file at path; false with error naming the path and why.
bool ReadJsonObject(const QString& path, QJsonObject* json, RecordError* error);

// Writes all of bytes to a file opened unbuffered. Qt takes a short write (a disk that fills up
// midway) for success and a buffered flush hides it; writing the rest brings out the system's
// reason in file.errorString().
bool WriteAll(QFileDevice& file, const QByteArray& bytes);
