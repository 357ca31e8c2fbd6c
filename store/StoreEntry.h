// One change a bench sends to the store. It carries its own id, so that an entry sent twice (a
// queue replayed after the server took it but before the bench heard so) changes nothing.
#pragma once

#include "Database.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

struct StoreEntry {
    enum class Op { Run, Audit, Reference, Interval, Certificate };

    QString id; // a UUID, made with the entry
    Op op = Op::Audit;
    // The op's fields, and "time_utc", "bench" and "os_user": when and where it happened.
    QJsonObject data;
    QByteArray content; // Run: the file's bytes

    // A new entry of op with a fresh id and the event's time, bench and user filled in.
    static StoreEntry Make(Op op, const QString& bench, const QString& osUser);
};

QString StoreOpName(StoreEntry::Op op);
bool StoreOpFromName(const QString& name, StoreEntry::Op* op);

enum class EntryOutcome {
    Added,     // something new: a run, a row, a reference, an interval
    Changed,   // a run's file or a value that was there before changed
    Unchanged, // applied before, or the same content is already stored
};

// Applies entry within a write transaction the caller holds; every change adds its audit row.
// Throws SqlFailure.
EntryOutcome ApplyEntry(Database& db, const StoreEntry& entry);
