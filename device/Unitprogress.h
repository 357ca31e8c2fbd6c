// The small window that shows how far a settings or calibration sequence has got.
#pragma once

#include "ui_Unitprogress.h"

#include <QWidget>

class QTimer;

class TFormProgress : public QWidget, public Ui::TFormProgress {
    Q_OBJECT
public:
    explicit TFormProgress(QWidget* parent = nullptr);
    ~TFormProgress() override;

    QTimer* Timer1 = nullptr;
};

extern TFormProgress* FormProgress;
