// The device parameters frame: port selection and link check, the identity of the connected
// transducer, and the settings and calibration pages.
#pragma once

#include "ui_Framevesk__param.h"

#include <QWidget>

class TFrameVesk_Param : public QWidget, public Ui::TFrameVesk_Param {
    Q_OBJECT
public:
    explicit TFrameVesk_Param(QWidget* parent = nullptr);
    ~TFrameVesk_Param() override;
};
