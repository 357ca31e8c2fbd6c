#include "Unitprogress.h"

#include "FormLook.h"

#include <QTimer>

TFormProgress* FormProgress = nullptr;

TFormProgress::TFormProgress(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    CenterOnScreen(this);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    Timer1->start();
}

TFormProgress::~TFormProgress() = default;
