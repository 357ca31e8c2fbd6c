// Start-up: an answer to --help or --version, or the program's windows and the event loop.
#include "Application.h"
#include "CommandLine.h"
#include "Dialogs.h"
#include "StartUp.h"

#include <exception>
#include <optional>

int main(int argc, char* argv[]) {
    if (const std::optional<int> answered = CommandLine::Answer(argc, argv))
        return *answered;

    Application app(argc, argv);
    StartUp startUp(app);
    try {
        startUp.OpenWindows();
    } catch (const std::exception& e) {
        Dialogs::ShowError(QString::fromUtf8(e.what()));
        return 1;
    } catch (...) {
        Dialogs::ShowError(QStringLiteral("Неизвестная ошибка"));
        return 1;
    }
    return app.exec();
}
