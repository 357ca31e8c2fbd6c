// What vesk-cli's exit status means; --help, the man page and the README list the same table.
#pragma once

#include <QString>

enum class ExitCode : int {
    Ok = 0,
    VerificationFailed = 1, // a point outside the tolerance
    Usage = 2,
    PortUnavailable = 3,
    NoReply = 4,
    DeviceStatus = 5,
    UnexpectedDevice = 6, // unknown type, no settings, another serial, a reply that does not decode
    RecordInvalid = 7,
    ReadBackMismatch = 8,
    FileError = 9,          // a report that cannot be written
    NotConfirmed = 10,      // restore not answered "yes"
    TableMismatch = 11,     // restore: the device holds another table than the record expects
    WriteIncomplete = 12,   // restore: the device stopped answering after the first write
    ReferenceFailed = 13,   // verify: the reference instrument failed or never got stable
    AdjustmentRefused = 14, // calibrate: a pair that makes no usable table, an implausible gain
    BenchUnsafe = 15,       // the controller's stop was not confirmed: vent the bench by hand
    InternalError = 16,     // an exception ended the command
    StoreUnavailable = 17,  // the lab's store cannot be reached, read or used by this program
    AuditBroken = 18,       // audit --verify: a row of the trail or a stored record was changed
    HangUp = 129,           // SIGHUP
    Interrupted = 130,      // SIGINT, or the references ended early
    Quit = 131,             // SIGQUIT
    PipeClosed = 141,       // standard output or error closed
    Terminated = 143,       // SIGTERM
};

// The exit code table as --help prints it.
QString ExitCodeTable();

// One failed step: its exit code and the line for stderr (without the program name).
struct Failure {
    ExitCode code = ExitCode::Ok;
    QString text;
};

// Fills failure (when given) and returns false, so that a step can end with `return Fail(...)`.
inline bool Fail(Failure* failure, ExitCode code, const QString& text) {
    if (failure)
        *failure = {code, text};
    return false;
}
