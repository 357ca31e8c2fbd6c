// The device parameters frame: port selection and link check, the identity of the connected
// transducer, and the settings and calibration pages.
#pragma once

#include "RunReason.h"
#include "ui_Framevesk__param.h"

#include <QHash>
#include <QString>
#include <QWidget>

class QKeyEvent;
class QModelIndex;
class QPainter;
class QStyleOptionViewItem;
class QScrollArea;
class TFrameVerify;

class TFrameVesk_Param : public QWidget, public Ui::TFrameVesk_Param {
    Q_OBJECT
public:
    explicit TFrameVesk_Param(QWidget* parent = nullptr);
    ~TFrameVesk_Param() override;

    void Btn_ReadDevParamsClick();
    void Btn_WriteDevParamsClick();
    void CSpinEdit_cUsredChange();
    void BitBtn1Click();
    // One item of the port list: its "COMn" and, quieter, the device and adapter behind it.
    void ComboBox_PortDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const;
    // Whether the operator may leave the current page of PageControl2.
    bool PageControl2Changing() const;
    void PageControl2Change();

    // The verification page, built when first shown or asked for.
    TFrameVerify* VerifyPage();
    // A chain that would interfere ends a verification in progress first, once the operator
    // agrees; false when the operator keeps the run.
    bool VerificationInterrupted(OtherChain chain);
    // A chain of the panel or the window takes the line: a verification (if the operator agrees)
    // and the calibration's sampling end first; false when the operator keeps the verification.
    bool OtherChainStarted(OtherChain chain);
    // The device's coefficient table is being written: a verification shown is now as found.
    void TableWritten();

    // The item index of cb_Lang as the device stores it: -1 when no item is selected, also
    // when the operator has typed a text that is no item.
    int LangItemIndex() const;

    // What the port list shows beside "COMn", looked up once per item: the list is not
    // refreshed while the program runs.
    QString PortDetails(const QString& item) const;

protected:
    // Enter in a control that does not take it itself is "Считать".
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    mutable QHash<QString, QString> portDetails_;
    TFrameVerify* verifyPage_ = nullptr;
    QScrollArea* verifyScroll_ = nullptr;
};
