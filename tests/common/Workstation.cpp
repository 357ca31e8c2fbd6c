#include "Workstation.h"

#include "ProgramWindows.h"
#include "SharedState.h"
#include "Unit1.h"

void ResetSharedState() {
    RequestStep = 0;
    CurrentUnitFactor = 1.0f;
    RangeLowRaw = RangeHighRaw = RangeLow = RangeHigh = 0.0f;
    MeasuredValue = CalibValue = 0.0f;
    CalibTargetEdit = nullptr;
}

Workstation::Workstation() {
    ResetSharedState();
    windows_ = std::make_unique<ProgramWindows>();
}

Workstation::~Workstation() {
    windows_.reset();
    ResetSharedState();
}

void Workstation::Show() {
    Form1->show();
}

void Workstation::SelectPort(const QString& name) {
    QComboBox* ports = Form1->FrameVesk_Param1->ComboBox_Port;
    if (ports->findText(name) < 0)
        ports->addItem(name);
    ports->setCurrentIndex(ports->findText(name));
}
