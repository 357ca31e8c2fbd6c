// The store's tables, created and brought up to this program's version when a store is opened.
#pragma once

#include "Database.h"

// The version of the tables this program writes.
constexpr int kStoreSchemaVersion = 1;

// The version the database holds, 0 when it has no tables yet.
int StoreSchemaVersion(Database& db);

// Creates or migrates the tables (one transaction, one program at a time). Throws SqlFailure;
// a database of a later version is refused with a message that says what to do.
void PrepareStoreSchema(Database& db, const QString& shown);
