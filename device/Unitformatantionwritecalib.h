// Asks the operator to confirm writing a new calibration table, showing the points it rests on.
#pragma once

#include "LazyWindow.h"
#include "ui_Unitformatantionwritecalib.h"

#include <QDialog>

class QShowEvent;

class TFormAtantionWriteCalib : public QDialog, public Ui::TFormAtantionWriteCalib {
    Q_OBJECT
public:
    explicit TFormAtantionWriteCalib(QWidget* parent = nullptr);
    ~TFormAtantionWriteCalib() override;

protected:
    void showEvent(QShowEvent* event) override;
};

extern LazyWindow<TFormAtantionWriteCalib> FormAtantionWriteCalib;
