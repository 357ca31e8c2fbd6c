#include "StartUp.h"

#include "Dialogs.h"
#include "ProgramWindows.h"
#include "Unit1.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>

StartUp::StartUp(QApplication& app) {
    app.setWindowIcon(QIcon(QStringLiteral(":/app/vesk.svg")));
    app.setDesktopFileName(QStringLiteral("org.vesk.Vesk"));
    // X11 titles a box with an empty caption by the application name.
    app.setApplicationName(Dialogs::ApplicationTitle());

    // Message-box buttons and the file dialog speak Russian too.
    if (qtTranslator_.load(QStringLiteral("qtbase_ru"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator_);
}

StartUp::~StartUp() = default;

void StartUp::OpenWindows() {
    windows_ = std::make_unique<ProgramWindows>();
    Form1->show();
}
