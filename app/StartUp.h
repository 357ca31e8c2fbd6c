// What start-up does before the event loop, for main() and the start-up benchmark alike: the
// application's names, icon and Russian toolkit texts, then the four windows of the program in
// their order, the main window shown.
#pragma once

#include <QTranslator>

#include <memory>

class QApplication;
class ProgramWindows;

class StartUp {
public:
    explicit StartUp(QApplication& app);
    ~StartUp();
    StartUp(const StartUp&) = delete;
    StartUp& operator=(const StartUp&) = delete;

    // Throws what the windows' constructors throw.
    void OpenWindows();

private:
    QTranslator qtTranslator_;
    std::unique_ptr<ProgramWindows> windows_;
};
