/*
 * Gives each test its own workstation. XDG_DATA_HOME is pointed at a temporary folder, the shared
 * globals are reset, and only then are the windows created; teardown runs in reverse order.
 * OnlyRecord looks for calibration records under that folder.
 */
#include "Workstation.h"

#include "CalibrationRecord.h"
#include "ProgramWindows.h"
#include "SharedState.h"
#include "Unit1.h"

#include <QDirIterator>
#include <QFile>

// Puts the globals the windows share back to their starting values, so one test's request step or
// range cannot leak into the next.
void ResetSharedState() {
    RequestStep = 0;
    CurrentUnitFactor = 1.0f;
    RangeLowRaw = RangeHighRaw = RangeLow = RangeHigh = 0.0f;
    MeasuredValue = CalibValue = 0.0f;
    CalibTargetEdit = nullptr;
}

Workstation::Workstation() : previousDataHome_(qgetenv("XDG_DATA_HOME")) {
    // This is set before the windows exist, so anything they derive from XDG_DATA_HOME while being
    // built already sees the temporary folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
    ResetSharedState();
    windows_ = std::make_unique<ProgramWindows>();
}

Workstation::~Workstation() {
    // The windows go first, while the environment and the globals still hold this test's values.
    windows_.reset();
    ResetSharedState();
    if (previousDataHome_.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previousDataHome_);
}

bool Workstation::OnlyRecord(CalibrationRecord* record) const {
    QDirIterator files(DataHome() + QStringLiteral("/vesk/calibrations"),
                       {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    QStringList paths;
    while (files.hasNext())
        paths << files.next();
    RecordError error;
    // Two files or none give false without reading anything; the directory search is recursive and
    // takes every *.json file.
    return paths.size() == 1 && ReadCalibrationRecord(paths.first(), record, &error);
}

void Workstation::Show() {
    Form1->show();
}

void Workstation::SelectPort(const QString& name) {
    QComboBox* ports = Form1->FrameVesk_Param1->ComboBox_Port;
    if (ports->findText(name) < 0)
        ports->addItem(name);
    // The index is looked up again because addItem may have just added the entry.
    ports->setCurrentIndex(ports->findText(name));
}
