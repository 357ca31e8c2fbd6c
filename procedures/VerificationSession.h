// One transducer's verification on its own link, as a state machine on the event loop: every step
// is started by a link reply, a no-reply report or a timer, never by waiting in place. The session
// reads the device, creates its report, then samples a point when told to and judges it once the
// reference is known. A fault of its own device ends only this session.
#pragma once

#include "CoefTable.h"
#include "DeviceInfo.h"
#include "Verification.h"
#include "VerifyReport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class TFrame__RS232;

// How a session ended; the front-end maps it to its own codes and words.
enum class SessionEnd {
    Running,          // not ended yet
    Complete,         // every point taken; the verdict is in the run
    PortUnavailable,  // the port cannot be opened or was lost
    NoReply,          // the device stopped answering (retries used up while sampling)
    DeviceStatus,     // the device answered a status other than 0
    UnexpectedDevice, // unknown type, no settings, a reply that does not decode
    BadPlan,          // a point outside the device's range, or points the bench cannot share
    FileError,        // the report could not be created
    InstrumentFault,  // the reference instrument failed (ends every session of a bench)
    NotStable,        // the reference never got stable within the longest wait
    Aborted,          // the front-end ended the run (cancel, a signal, another chain)
};

// What every session of a run shares: the points, the tolerance and how the line is used.
struct VerifySettings {
    QString pointsText;
    QList<TypedPoint> points;
    QString toleranceText;
    Tolerance tolerance;
    QString hysteresisToleranceText;
    std::optional<Tolerance> hysteresisTolerance;
    int samples = 10;
    double settleSeconds = 5.0;
    bool upDown = false;
    QString script;        // recorded in the report only
    QString operatorName;  // "Оператор"
    QString referenceName; // "Эталон": the reference instrument as the operator names it
    QString sessionId;     // optional, recorded when given
    QString program = QStringLiteral("vesk-cli");
    bool report = true; // false: a measurement only, no report file (a calibration's points)

    int samplePeriodMs = 1000; // samples at most this often, and never two on the line at once
    int timeoutMs = 1000;      // the link's reply time-out and repeats
    int repeats = 1;
    int address = -1; // -1: ask address 0 and go on with the one that replies

    // Fills everything but points/tolerances from the texts; false with the offending text.
    bool Parse(QString* error);
};

class VerificationSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetriesPerPoint = 3;

    // port: "COMn". reportPath: the report's file, or empty for a new one under the records
    // folder; an existing file is replaced only with overwrite.
    VerificationSession(const QString& port, const VerifySettings& settings,
                        const QString& reportPath, bool overwrite, QObject* parent = nullptr);
    ~VerificationSession() override;

    QString Port() const { return port_; }
    const VerifyRun& Run() const { return run_; }
    QString ReportPath() const { return reportPath_; }
    bool ReportCreated() const { return reportCreated_; }
    SessionEnd End() const { return end_; }
    // Why it ended early, in English; Reason() holds the values.
    QString EndReason() const { return run_.incomplete.English(); }
    const RunReason& Reason() const { return run_.incomplete; }
    bool Ended() const { return end_ != SessionEnd::Running; }
    // The last report write's failure, or empty; the first one is also told by reportError().
    QString ReportError() const { return reportError_; }

    // Opens the link, reads type, identity, settings and table and plans the points; answered
    // by opened() or ended(). Nothing is written yet.
    void Open();
    // Plans points instead of the settings' ones, before the first point (in the bench's
    // ready()); false (and ended()) when one lies outside the device's range.
    bool Replan(const QList<TypedPoint>& points);
    // Where the report goes, until it is created (a front-end naming it after the serial).
    void SetReportPath(const QString& path) { reportPath_ = path; }
    // Creates the report before the first point; false (and ended()) when it cannot be.
    bool CreateReport();
    // Takes the settings' number of samples of point k (0-based) now; answered by sampled(k)
    // or ended(). reference/typed are what the point records if it is cut short. Each planned
    // point is recorded once, in order: only the point being taken may be taken again, from
    // its first sample on (its reference moved); anything else is ignored.
    void SamplePoint(int k, double reference, bool typed);
    // The reference for point k, in the device's unit, known once every transducer is sampled:
    // the point is judged, the report rewritten, pointDone() emitted; after the plan's last
    // point the session ends Complete.
    void CompletePoint(int k, double reference, bool typed,
                       const QList<double>& referenceReadingsKpa = {});
    // Records the reference instrument in the report (profile, its file, port, identity, how
    // its readings are judged stable); before CreateReport(), so that the report has it from
    // the start.
    void SetInstrument(const QString& profile, const QString& profileFile, const QString& port,
                       const QString& identity, const StabilityCriteria& criteria);
    // Ends the session now: the report marked incomplete with reason; no-op once ended.
    void Finish(SessionEnd end, const RunReason& reason);
    void Finish(SessionEnd end, const QString& reason) {
        Finish(end, RunReason::WithText(RunReason::Kind::Text, reason));
    }

signals:
    void opened();
    void sampleTaken(int k, const Sample& sample);
    void retried(const QString& cause, int retry, int most);
    void sampled(int k);
    void pointDone(int k, const PointResult& result);
    void reportError(const QString& error);
    void ended(SessionEnd end, const QString& reason);

private:
    using Sender = std::function<int(TFrame__RS232&)>;
    using Receiver = std::function<bool(const QByteArray& payload, int address)>;
    struct Step {
        Sender send;
        Receiver receive;
    };

    void Queue(const Sender& send, const Receiver& receive);
    void QueueReadInfo();
    void QueueReadTable();
    void NextStep();
    void OnOpened();
    bool PlanPoints();
    int OnReply(int result, int address, int status, const char* payload);
    void OnSafetyBound();
    void AskSample();
    bool TakeSample(const QByteArray& payload, int address);
    void SampleMissed(SessionEnd end, const RunReason& reason);
    void SaveReport();

    QString port_;
    VerifySettings settings_;
    QString reportPath_;
    bool overwrite_ = false;
    std::unique_ptr<TFrame__RS232> link_;
    VerifyRun run_;
    SessionEnd end_ = SessionEnd::Running;
    QString reportError_;
    bool reportCreated_ = false;
    bool reportTold_ = false;
    int sendAttempts_ = 0;

    QList<Step> steps_;    // the first is on the line while waiting_
    bool waiting_ = false; // a request is on the line
    bool sampling_ = false;
    int point_ = -1;
    QTimer safetyBound_;
    QTimer paceTimer_;
    QElapsedTimer sinceLastSample_;
    std::function<void()> afterSteps_;
};
