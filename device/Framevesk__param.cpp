#include "Framevesk__param.h"

TFrameVesk_Param::TFrameVesk_Param(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    // Designer keeps no hidden widgets: the start state is set here.
    Btn_WriteDevParams->hide();
    // This instance lets the operator choose how many readings a calibration point averages.
    FrameCalib1->CSpinEdit_Appprox->setEnabled(true);
}

TFrameVesk_Param::~TFrameVesk_Param() = default;
