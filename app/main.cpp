// Start-up: the Russian toolkit texts, then the four windows of the program in their order.
#include "Application.h"
#include "Dialogs.h"
#include "Unit1.h"
#include "Unit_about.h"
#include "Unitformatantionwritecalib.h"
#include "Unitprogress.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

#include <exception>
#include <memory>

int main(int argc, char* argv[]) {
    Application app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/app/vesk.svg")));
    app.setDesktopFileName(QStringLiteral("org.vesk.Vesk"));

    // Message-box buttons and the file dialog speak Russian too.
    QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);

    std::unique_ptr<TForm1> mainWindow;
    std::unique_ptr<TFormProgress> progress;
    std::unique_ptr<TFormAbout> about;
    std::unique_ptr<TFormAtantionWriteCalib> confirmWrite;
    try {
        mainWindow = std::make_unique<TForm1>();
        Form1 = mainWindow.get();
        progress = std::make_unique<TFormProgress>();
        FormProgress = progress.get();
        about = std::make_unique<TFormAbout>();
        FormAbout = about.get();
        confirmWrite = std::make_unique<TFormAtantionWriteCalib>();
        FormAtantionWriteCalib = confirmWrite.get();
        Form1->show();
    } catch (const std::exception& e) {
        Dialogs::ShowError(QString::fromUtf8(e.what()));
        return 1;
    } catch (...) {
        Dialogs::ShowError(QStringLiteral("Неизвестная ошибка"));
        return 1;
    }

    const int result = app.exec();
    // Windows go in the reverse order of their creation; the main window's link closes the port.
    FormAtantionWriteCalib = nullptr;
    confirmWrite.reset();
    FormAbout = nullptr;
    about.reset();
    FormProgress = nullptr;
    progress.reset();
    Form1 = nullptr;
    mainWindow.reset();
    return result;
}
