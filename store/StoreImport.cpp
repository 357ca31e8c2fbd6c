// Records already on disk, entered into the store once each.
#include "Store.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// Files entered in one transaction: fewer commits, and a failure loses little work.
constexpr int kBatch = 200;

// Collects every *.json file below folder, following symlinks, as absolute paths. Sorting them
// keeps the import order and the batch boundaries the same from one run to the next.
QStringList JsonFiles(const QString& folder) {
    QStringList paths;
    QDirIterator it(folder, {QStringLiteral("*.json")}, QDir::Files,
                    QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (it.hasNext())
        paths << QFileInfo(it.next()).absoluteFilePath();
    paths.sort();
    return paths;
}

} // namespace

// Enters files in batches of kBatch, each in its own write transaction through Guard, so a
// finished batch stays even if a later one fails. A file that cannot be opened ends its batch
// through SqlFailure; a file that is no record is counted as skipped. Files already stored come
// back Unchanged through ApplyEntry's sha256 check.
bool Store::Import(const QString& folder, ImportCounts* counts, QString* error) {
    *counts = {};
    if (!QFileInfo(folder).isDir()) {
        *error = QStringLiteral("%1 is not a folder").arg(folder);
        return false;
    }
    const QStringList paths = JsonFiles(folder);
    for (int start = 0; start < paths.size(); start += kBatch) {
        // Counted apart and added to counts only once the batch's Guard succeeds, so counts hold
        // finished batches only.
        ImportCounts batch;
        const bool done = Guard(
            [&] {
                db_.BeginWrite();
                for (int i = start; i < std::min<int>(start + kBatch, paths.size()); ++i) {
                    QFile file(paths[i]);
                    if (!file.open(QIODevice::ReadOnly))
                        throw SqlFailure{
                            QStringLiteral("%1: %2").arg(paths[i], file.errorString())};
                    const QByteArray content = file.readAll();
                    RecordFacts facts;
                    QString why;
                    if (!ReadRecordFacts(content, std::nullopt, &facts, &why)) {
                        ++batch.skipped;
                        continue;
                    }
                    const QDateTime modified = QFileInfo(file).lastModified();
                    switch (ApplyEntry(
                        db_, RunEntry(facts.kind, paths[i], content, facts, true, modified))) {
                    case EntryOutcome::Added:
                        ++batch.added;
                        break;
                    case EntryOutcome::Changed:
                        ++batch.changed;
                        break;
                    case EntryOutcome::Unchanged:
                        ++batch.unchanged;
                        break;
                    }
                }
                db_.Commit();
            },
            error);
        if (!done)
            return false;
        counts->added += batch.added;
        counts->changed += batch.changed;
        counts->unchanged += batch.unchanged;
        counts->skipped += batch.skipped;
    }
    return true;
}
