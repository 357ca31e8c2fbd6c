#include "Unitformatantionwritecalib.h"

#include "FormLook.h"

#include <QPushButton>
#include <QShowEvent>

LazyWindow<TFormAtantionWriteCalib> FormAtantionWriteCalib;

TFormAtantionWriteCalib::TFormAtantionWriteCalib(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    SetPixelFont(this, 13);
    SetPixelFont(Label2, 16);

    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TFormAtantionWriteCalib::~TFormAtantionWriteCalib() = default;

void TFormAtantionWriteCalib::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Writing the table cannot be undone: Enter answers " НЕТ" unless the operator moves on.
    BitBtn2->setFocus();
}
