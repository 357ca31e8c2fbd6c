// The program's four windows, created in start-up order, with the shared state reset around
// each test; the device link still talks to a real port.
#pragma once

#include <QString>

#include <memory>

class TForm1;
class TFormAbout;
class TFormAtantionWriteCalib;
class TFormProgress;

class Workstation {
public:
    Workstation();
    ~Workstation();
    Workstation(const Workstation&) = delete;
    Workstation& operator=(const Workstation&) = delete;

    // Shows the main window, which fills the port list once.
    void Show();
    // Chooses the port in the parameters frame's list, adding it when it was not listed.
    void SelectPort(const QString& name);

private:
    std::unique_ptr<TForm1> main_;
    std::unique_ptr<TFormProgress> progress_;
    std::unique_ptr<TFormAbout> about_;
    std::unique_ptr<TFormAtantionWriteCalib> confirmWrite_;
};

void ResetSharedState();
