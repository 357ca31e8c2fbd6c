#include "Application.h"

#include "Dialogs.h"

#include <exception>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    Dialogs::UseMessageBoxes();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    // The last resort: handlers that can fail catch at their own boundary.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Dialogs::ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        Dialogs::ShowError(QStringLiteral("Неизвестная ошибка"));
    }
    return false;
}
