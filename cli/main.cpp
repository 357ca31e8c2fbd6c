// vesk-cli: the transducer from a script or a terminal, without a window.
#include "Commands.h"
#include "Interrupt.h"

#include <QCoreApplication>

#include <exception>

namespace {

// Qt leaves an exception thrown through the event loop undefined: it is caught at each event and
// ends the command as a signal would, so that a bench is still made safe.
class CliApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            Interrupt::RequestForException(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            Interrupt::RequestForException(QStringLiteral("an unknown exception"));
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    CliApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vesk-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VESK_VERSION));
    Interrupt::Instance().Install();
    return RunCli(QCoreApplication::arguments());
}
