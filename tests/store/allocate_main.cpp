// Allocates certificate numbers from a store and prints them, one a line: the second process of
// the test that two processes never get the same number.
// store_allocate LOCATION DATA_ROOT BENCH COUNT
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
        std::printf("%s\n", number.toUtf8().constData());
        std::fflush(stdout);
    }
    if (error.isEmpty())
        return 0;
    std::fprintf(stderr, "%s\n", error.toUtf8().constData());
    return 1;
}
