#include "Unitcalib.h"

#include <QLineEdit>
#include <QPalette>
#include <QTimer>

TFrameCalib::TFrameCalib(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    for (QLineEdit* edit : {Edit_meas_min, Edit_etl_min, Edit_meas_max, Edit_etl_max})
        SetFieldColour(edit, FieldColour::Menu);

    Timer_ReadMeas = new QTimer(this);
    Timer_ReadMeas->setInterval(1000);
}

TFrameCalib::~TFrameCalib() = default;

void SetFieldColour(QLineEdit* edit, FieldColour colour) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, colour == FieldColour::White
                                         ? QColor(Qt::white)
                                         : palette.color(QPalette::Active, QPalette::Window));
    edit->setPalette(palette);
}
