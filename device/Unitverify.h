// The verification page: the points, tolerance and names of a run, the reference of the point in
// hand, the results as they are taken and the verdict. The run itself is the verification
// engine's, on its own link to the port the frame has chosen; the window's link is closed
// meanwhile and opens again with the next chain.
#pragma once

#include "VerifyReport.h"
#include "ui_Unitverify.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class BenchVerification;
enum class SessionEnd;
struct VerifySettings;

class TFrameVerify : public QWidget, public Ui::TFrameVerify {
    Q_OBJECT
public:
    explicit TFrameVerify(QWidget* parent = nullptr);
    ~TFrameVerify() override;

    // Fills the unit from the device the settings read has shown, and the points when the
    // device's range or unit is not the one they were made for.
    void ShowDevice();

    void BitBtn_StartVerifyClick();
    void BitBtn_AcceptClick();
    void BitBtn_CancelClick();
    void BitBtn_ProtocolClick();
    void BitBtn_PrintClick();
    void Edit_PointsChange();

    // Another chain takes the line: a run in progress ends first, its report incomplete.
    void ChainInterrupted(const RunReason& why);
    // The same, once the operator agrees; false when the run goes on.
    bool AskToEnd(const RunReason& why);
    bool Running() const;
    // The device's coefficients are being written: the last run's results are as found.
    void TableWritten();

    // The report of the last run, once it was created.
    QString ReportPath() const { return reportPath_; }
    // The last protocol written, or empty.
    QString ProtocolPath() const { return protocolPath_; }

    // Opens a PDF with the desktop's viewer; false when none is registered or it did not start.
    // Tests put their own in its place.
    static std::function<bool(const QString& pdf)> OpenPdf;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Connect(BenchVerification* bench);
    bool ReadSettings(VerifySettings* settings);
    void OnReferenceNeeded(int k, int m, double nominal);
    void OnPointDone();
    void OnSessionEnded(SessionEnd end);
    void OnFinished();
    void SetRunning(bool running);
    void ShowResults();
    void ShowVerdict();
    void ShowTableMark();
    QString Number(double value) const;
    // The report's protocol as a new PDF beside it; empty after a box that says why not.
    QString WriteProtocol();

    QPointer<BenchVerification> bench_;
    // The last run as far as it went: the table, the verdict and a later mark come from it.
    VerifyRun run_;
    QString unit_;
    // The unit and range the points were offered for.
    QString pointsUnit_;
    float pointsLow_ = 0.0f;
    float pointsHigh_ = 0.0f;
    double nominal_ = 0.0;
    QString reportPath_;
    QString protocolPath_;
};
