// The register of reference standards: one INI file per reference, with what a certificate
// must say about it (serial, certificate, dates) and its expanded uncertainty as a share of the
// reading plus a constant.
#pragma once

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

struct ReferenceEntry {
    QString name;
    QString serial;
    QString certificate;
    QDate calibrated;
    QDate due;                   // the last day it may be used
    QString uncertainty;         // as written: "0.01% rdg + 0.005 kPa"
    double shareOfReading = 0.0; // 0.0001 for 0.01 %
    double constant = 0.0;       // in constantUnit
    int constantUnit = 1;        // a device unit code; kPa
    double k = 2.0;
    QString path; // the file it was read from

    // U_ref at p, both in the device unit `unit` (a code; an unknown one counts as kPa).
    double Expanded(double p, int unit) const;
    double Standard(double p, int unit) const { return Expanded(p, unit) / k; }
    bool ExpiredOn(const QDate& day) const { return day > due; }
    QJsonObject ToJson() const;
};

// The keys of an entry, as the file and `vesk-cli refs add` name them.
QStringList ReferenceKeys();

// "0.01% rdg + 0.005 kPa", either term alone, the constant in any pressure unit the program
// knows by its Latin or Russian name. False with the reason.
bool ParseReferenceUncertainty(const QString& text, ReferenceEntry* entry, QString* why);

// An entry from key = value texts; false with the offending key and the reason.
bool ReferenceFromValues(const QMap<QString, QString>& values, ReferenceEntry* entry, QString* key,
                         QString* why);

// Reads one file; false with a reason naming the file and the offending key.
bool ReadReference(const QString& path, ReferenceEntry* entry, QString* error);

// Where references are kept, first wins: the user's <config>/vesk/references, then
// vesk/references under every data folder (/usr/share/vesk/references installed).
QStringList ReferenceFolders();

struct ReferenceListing {
    QList<ReferenceEntry> entries; // by name, each name once: the first folder's
    QStringList errors;            // the files that could not be read
};
ReferenceListing ListReferences(const QStringList& folders = ReferenceFolders());

enum class Lookup { Found, Missing, Broken };
// The entry of that name, or the reason there is none. A broken file that holds the name's own
// file name stands for the name: it is refused rather than passed over for one further down.
Lookup FindReference(const QString& name, ReferenceEntry* entry, QString* error,
                     const QStringList& folders = ReferenceFolders());

// Why a run on day may not use the entry, naming its due date; empty while it is in date.
QString ExpiryRefusal(const ReferenceEntry& entry, const QDate& day);

// Writes values as a new entry into folder (the user's by default), atomically; refuses a
// broken entry (naming the key) and a name the register already holds. path is the new file.
bool AddReference(const QMap<QString, QString>& values, QString* path, QString* error,
                  const QStringList& folders = ReferenceFolders());
