// The two-point calibration frame: reads the transducer's coefficient table, takes a low and a
// high reference point and writes the corrected table back.
#pragma once

#include "ui_Unitcalib.h"

#include <QWidget>

class QLineEdit;
class QTimer;

class TFrameCalib : public QWidget, public Ui::TFrameCalib {
    Q_OBJECT
public:
    explicit TFrameCalib(QWidget* parent = nullptr);
    ~TFrameCalib() override;

    // Samples the device while a point is taken.
    QTimer* Timer_ReadMeas = nullptr;
    // The device's coefficient table: rows of parameters 112..121, six singles each.
    float CalibCoef[10][6] = {};
};

// A field the operator types into is white; otherwise it has the menu colour of the window.
enum class FieldColour { Menu, White };
void SetFieldColour(QLineEdit* edit, FieldColour colour);
