// What a line-based ASCII instrument on its own serial port is told and how, read from an INI
// profile: a pressure controller (it can set) or a reference meter (it only reads). The README
// lists the keys.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct InstrumentProfile {
    QString name;
    QString path; // the file it was read from
    int baud = 9600;
    QByteArray lineEnd = "\n";
    QString identify;
    QStringList setup; // sent one by one after opening
    QString set;       // holds {value}; empty for a meter
    QString start;
    QString stop;
    QString vent;        // sent after stop, when the controller has a vent valve
    QString outputQuery; // asks whether the output is on: "ON"/"1" or "OFF"/"0" as the last word
    QString read;
    int timeoutMs = 1000;

    bool CanSet() const { return !set.isEmpty(); }
    // Whether a run can leave the output on: something in the profile switches it.
    bool Drives() const { return !set.isEmpty() || !start.isEmpty(); }
    // The set command for a pressure in kPa.
    QString SetCommand(double kPa) const;
};

// The profile vesk-cli uses unless told otherwise.
inline constexpr char kDefaultInstrumentProfile[] = "scpi";

// Reads a profile file; false with a reason naming the offending key when it is broken.
bool ReadInstrumentProfile(const QString& path, InstrumentProfile* profile, QString* error);

// Where profiles are looked for, first wins: the user's <config>/vesk/instruments, then
// vesk/instruments under every data folder (the installed ones), then the source tree's.
QStringList InstrumentProfileFolders();

// The file of profile NAME (NAME.ini in the first folder holding it), or empty.
QString FindInstrumentProfile(const QString& name,
                              const QStringList& folders = InstrumentProfileFolders());

// A profile by name, or by path when the argument names a file (holds a '/' or ends in .ini).
bool LoadInstrumentProfile(const QString& nameOrPath, InstrumentProfile* profile, QString* error);
