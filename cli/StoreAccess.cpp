/*
 * Decides which commands work on the store alone, checks their arguments before any store is
 * opened, and opens the store they need. CheckStoreArguments hands store to CheckStore, which
 * knows the import, sync and info actions, and gives history exactly one argument and due and
 * audit none. OpenStore fills StoreOptions from --store, warns on stderr about each problem the
 * lab settings report, and fails with StoreUnavailable when the store cannot be opened or, with
 * needOnline, is offline.
 */
#include "StoreAccess.h"

#include "Output.h"

namespace {

const QStringList kStoreCommands = {QStringLiteral("history"), QStringLiteral("due"),
                                    QStringLiteral("audit"), QStringLiteral("store")};
const QStringList kStoreActions = {QStringLiteral("import"), QStringLiteral("sync"),
                                   QStringLiteral("info")};

bool CheckStore(const QStringList& arguments, Failure* failure) {
    const QString action = arguments.value(0);
    if (!kStoreActions.contains(action))
        return Fail(failure, ExitCode::Usage,
                    action.isEmpty()
                        ? QStringLiteral("store needs import, sync or info")
                        : QStringLiteral("store %1: not import, sync or info").arg(action));
    // import counts its action and at most one folder, so store import a b, three arguments, is
    // refused; sync and info take the action alone.
    const int most = action == QLatin1String("import") ? 2 : 1;
    return arguments.size() <= most ||
           Fail(failure, ExitCode::Usage,
                action == QLatin1String("import")
                    ? QStringLiteral("store import takes one folder at most")
                    : QStringLiteral("store %1 takes no arguments").arg(action));
}

} // namespace

bool IsStoreCommand(const QString& command) {
    return kStoreCommands.contains(command);
}

bool CheckStoreArguments(const CliOptions& o, Failure* failure) {
    if (o.command == QLatin1String("store"))
        return CheckStore(o.arguments, failure);
    const int wanted = o.command == QLatin1String("history") ? 1 : 0;
    if (o.arguments.size() != wanted)
        return Fail(failure, ExitCode::Usage,
                    wanted ? QStringLiteral("history takes one serial number")
                           : QStringLiteral("%1 takes no arguments").arg(o.command));
    if (o.verifyTrail && (!o.serial.isEmpty() || !o.since.isEmpty()))
        return Fail(
            failure, ExitCode::Usage,
            QStringLiteral("audit --verify checks the whole trail: no --serial or --since"));
    return true;
}

std::unique_ptr<Store> OpenStore(const CliOptions& o, bool needOnline, Failure* failure,
                                 bool syncAtOpen) {
    StoreOptions options;
    options.location = o.store;
    options.syncAtOpen = syncAtOpen;
    // These problems are printed as warnings only and do not stop the store from opening.
    for (const QString& problem : options.lab.problems)
        PrintErr(QStringLiteral("vesk-cli: %1\n").arg(problem));
    QString error;
    std::unique_ptr<Store> store = Store::Open(options, &error);
    if (!store) {
        Fail(failure, ExitCode::StoreUnavailable, error);
        return nullptr;
    }
    // Offline, the store's problem is the message, with the queued count added when entries wait,
    // for example (3 entries wait in the local queue).
    if (needOnline && !store->Online()) {
        const int waiting = store->PendingCount();
        Fail(failure, ExitCode::StoreUnavailable,
             waiting == 0 ? store->Problem()
                          : QStringLiteral("%1 (%2 entries wait in the local queue)")
                                .arg(store->Problem())
                                .arg(waiting));
        return nullptr;
    }
    return store;
}
