// vesk-cli: the transducer from a script or a terminal, without a window.
#include "Commands.h"
#include "Interrupt.h"

#include <QCoreApplication>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vesk-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VESK_VERSION));
    Interrupt::Instance().Install();
    return RunCli(QCoreApplication::arguments());
}
