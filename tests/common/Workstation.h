// The program's four windows, created in start-up order, with the shared state reset around
// each test and a data folder of their own for records and journals; the device link still
// talks to a real port.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

class ProgramWindows;
struct CalibrationRecord;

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

    // Where this workstation writes its records and journals (XDG_DATA_HOME while it lives).
    QString DataHome() const { return dataHome_.path(); }
    // The one calibration record written; false when there is not exactly one, or it does not
    // read back.
    bool OnlyRecord(CalibrationRecord* record) const;

private:
    QTemporaryDir dataHome_;
    QByteArray previousDataHome_;
    std::unique_ptr<ProgramWindows> windows_;
};

void ResetSharedState();
