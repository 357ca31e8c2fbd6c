// Which store a program uses, and how it is named where people can read it: a SQLite file on
// one bench, or a PostgreSQL database shared by a lab.
#pragma once

#include "LabConfig.h"

#include <QString>

struct StoreLocation {
    enum class Backend { Sqlite, Postgres };

    Backend backend = Backend::Sqlite;
    QString sqlitePath; // absolute
    QString conninfo;   // libpq key='value' pairs; never holds a password
    QString origin;     // where it was named: --store, VESK_STORE, lab.ini or the default

    // What may be printed or logged: the file, or the connection's keys (it holds no password).
    QString Shown() const;
};

// text as a store: "postgresql://..." or "postgres://..." (a libpq URI), "key=value ..." (a libpq
// connection string), "sqlite:PATH" or a path. A connection string that holds a password is
// refused: passwords belong in ~/.pgpass, PGPASSFILE or a service file, never on a command line
// or in lab.ini. error never repeats the text.
bool ParseStoreText(const QString& text, StoreLocation* location, QString* error);

// The store named by explicitText (--store), else by VESK_STORE, else by lab.ini's "store", else
// <dataRoot>/vesk.sqlite.
bool ResolveStoreLocation(const QString& explicitText, const LabConfig& lab,
                          const QString& dataRoot, StoreLocation* location, QString* error);
