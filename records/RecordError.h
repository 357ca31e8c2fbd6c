// What went wrong with a record or a journal, in words the caller can show as they are.
#pragma once

#include <QString>

enum class RecordProblem {
    None,
    File,            // a file or folder could not be created, written or read
    NotJson,         // not a JSON object
    FormatVersion,   // a format this program does not read
    MissingField,    // a key is absent or holds another kind of value
    BadValue,        // a value outside its set: outcome, time, number of rows
    BadHexRow,       // a row that is not 48 hex digits
    NumbersDisagree, // a number that is not the single its hex row holds
};

struct RecordError {
    RecordProblem problem = RecordProblem::None;
    QString path;   // the file or folder concerned
    QString reason; // the system's words, or which key is wrong and how

    QString text() const { return path + QStringLiteral(": ") + reason; }
};

// Fills error (when given) and returns false, so that a check can end with `return Fail(...)`.
inline bool Fail(RecordError* error, RecordProblem problem, const QString& path,
                 const QString& reason) {
    if (error)
        *error = {problem, path, reason};
    return false;
}
