// What a bench could not send to its store, kept in order in a SQLite file beside the records
// until the store takes it; and the certificate numbers the store reserved for this bench, to
// number certificates from while the server is away. Entries of several stores may wait in one
// file; each is kept under its store's name (target). Throws SqlFailure.
#pragma once

#include "Database.h"
#include "StoreEntry.h"

#include <optional>

class LocalQueue {
public:
    explicit LocalQueue(const QString& path) : path_(path) {}

    const QString& Path() const { return path_; }

    void Push(const QString& target, const StoreEntry& entry);
    // 0, without creating the file, when there is none.
    int Count(const QString& target);
    // Entries of every store.
    int CountAll();
    // The oldest entry waiting for target.
    std::optional<StoreEntry> First(const QString& target);
    void Remove(const QString& id);

    void AddReserved(const QString& target, const QString& prefix, int year,
                     const QStringList& numbers);
    int ReservedCount(const QString& target, const QString& prefix, int year);
    // Takes the lowest reserved number of prefix and year and queues entry with it as "number",
    // at once; an empty text when none is left.
    QString UseReserved(const QString& target, const QString& prefix, int year, StoreEntry entry);

private:
    // Opens (creating when asked) the file; false when it does not exist and create is false.
    bool Ready(bool create);
    void PushLocked(const QString& target, const StoreEntry& entry);

    QString path_;
    Database db_;
};
