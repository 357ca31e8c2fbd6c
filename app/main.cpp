// Start-up: the Russian toolkit texts, then the four windows of the program in their order.
#include "Application.h"
#include "CommandLine.h"
#include "Dialogs.h"
#include "ProgramWindows.h"
#include "Unit1.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <exception>
#include <memory>
#include <optional>

int main(int argc, char* argv[]) {
    if (const std::optional<int> answered = CommandLine::Answer(argc, argv))
        return *answered;

    Application app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/app/vesk.svg")));
    app.setDesktopFileName(QStringLiteral("org.vesk.Vesk"));
    // X11 titles a box with an empty caption by the application name.
    app.setApplicationName(Dialogs::ApplicationTitle());

    // Message-box buttons and the file dialog speak Russian too.
    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);

    std::unique_ptr<ProgramWindows> windows;
    try {
        windows = std::make_unique<ProgramWindows>();
        Form1->show();
    } catch (const std::exception& e) {
        Dialogs::ShowError(QString::fromUtf8(e.what()));
        return 1;
    } catch (...) {
        Dialogs::ShowError(QStringLiteral("Неизвестная ошибка"));
        return 1;
    }

    const int result = app.exec();
    windows.reset();
    return result;
}
