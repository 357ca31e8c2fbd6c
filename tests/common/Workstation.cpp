#include "Workstation.h"

#include "SharedState.h"
#include "Unit1.h"
#include "Unit_about.h"
#include "Unitformatantionwritecalib.h"
#include "Unitprogress.h"

void ResetSharedState() {
    RequestStep = 0;
    CurrentUnitFactor = 1.0f;
    RangeLowRaw = RangeHighRaw = RangeLow = RangeHigh = 0.0f;
    MeasuredValue = CalibValue = 0.0f;
    CalibTargetEdit = nullptr;
}

Workstation::Workstation() {
    ResetSharedState();
    main_ = std::make_unique<TForm1>();
    Form1 = main_.get();
    progress_ = std::make_unique<TFormProgress>();
    FormProgress = progress_.get();
    about_ = std::make_unique<TFormAbout>();
    FormAbout = about_.get();
    confirmWrite_ = std::make_unique<TFormAtantionWriteCalib>();
    FormAtantionWriteCalib = confirmWrite_.get();
}

Workstation::~Workstation() {
    FormAtantionWriteCalib = nullptr;
    confirmWrite_.reset();
    FormAbout = nullptr;
    about_.reset();
    FormProgress = nullptr;
    progress_.reset();
    Form1 = nullptr;
    main_.reset();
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
