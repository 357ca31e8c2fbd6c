// The program's four windows, created in start-up order, with the shared state reset around
// each test; the device link still talks to a real port.
#pragma once

#include <QString>

#include <memory>

class ProgramWindows;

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
    std::unique_ptr<ProgramWindows> windows_;
};

void ResetSharedState();
