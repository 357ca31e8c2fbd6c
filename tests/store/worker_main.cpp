// One bench at work on a store: COUNT times it allocates a certificate number and appends an
// audit row naming it, printing each number on a line. Two of these at once are the test that
// benches never share a number and never fork the audit trail.
// store_worker LOCATION DATA_ROOT BENCH COUNT
#include "Store.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5)
        return 2;
    StoreOptions options;
    options.location = args[1];
    options.dataRoot = args[2];
    options.bench = args[3];
    options.lab = LabConfig();
    QString error;
    const std::unique_ptr<Store> store = Store::Open(options, &error);
    for (int i = 0; store && i < args[4].toInt(); ++i) {
        QString number;
        if (!store->AllocateCertificateNumber(QStringLiteral("00012345"), &number, &error))
            break;
        const StoreWrite write =
            store->AppendAudit(QStringLiteral("certificate issued"), QStringLiteral("00012345"),
                               {{QStringLiteral("number"), number}});
        if (write.outcome != StoreWrite::Outcome::Stored) {
            error = write.text;
            break;
        }
        std::printf("%s\n", number.toUtf8().constData());
        std::fflush(stdout);
    }
    if (error.isEmpty())
        return 0;
    std::fprintf(stderr, "%s\n", error.toUtf8().constData());
    return 1;
}
