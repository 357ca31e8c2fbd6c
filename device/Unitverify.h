// The verification page: the points, tolerance and names of a run, the reference of the point in
// hand, the results as they are taken and the verdict. The run itself is the verification
// engine's, on its own link to the port the frame has chosen; the window's link is closed
// meanwhile and opens again with the next chain.
#pragma once

#include "Verification.h"
#include "ui_Unitverify.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class BenchVerification;
enum class SessionEnd;

class TFrameVerify : public QWidget, public Ui::TFrameVerify {
    Q_OBJECT
public:
    explicit TFrameVerify(QWidget* parent = nullptr);
    ~TFrameVerify() override;

    // Fills the points and unit from the device the settings read has shown.
    void ShowDevice();

    void BitBtn_StartVerifyClick();
    void BitBtn_AcceptClick();
    void BitBtn_CancelClick();
    void BitBtn_ProtocolClick();
    void BitBtn_PrintClick();

    // Another chain takes the line: a run in progress ends first, its report incomplete.
    void ChainInterrupted(const QString& why);
    bool Running() const;

    // The report of the last run, once it was created.
    QString ReportPath() const { return reportPath_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Connect(BenchVerification* bench);
    void OnReferenceNeeded(int k, int m, double nominal);
    void OnPointDone(const PointResult& result);
    void OnSessionEnded(SessionEnd end, const QString& reason);
    void OnFinished();
    void SetRunning(bool running);
    void ShowVerdict();
    QString Number(double value) const;
    // The report's protocol as a PDF beside it; empty after a box that says why not.
    QString WriteProtocol();

    QPointer<BenchVerification> bench_;
    QString unit_;
    int decimals_ = 3;
    double nominal_ = 0.0;
    QString reportPath_;
};
