// Several transducers verified at the same points in lockstep, on one event loop: at each point
// the reference is established once, every live session samples at the same time on its own
// link, and the point is judged when all have sampled. The reference is typed by the operator
// (the front-end answers referenceNeeded()), or comes from an instrument: a controller is set
// and judged stable, a meter is read once the operator has set the pressure (pressureNeeded()).
// A transducer's fault ends its own session; an instrument's fault ends every session.
//
// Events (a session's end, a sample, a reading) only change state; what follows from them is
// decided from the event loop, so that no phase is re-entered from inside another. Every phase
// but the operator's has a time bound, and every end of the run goes through one path: the
// controller is stopped and seen stopped (LeftSafe()) before finished().
#pragma once

#include "Stability.h"
#include "VerificationSession.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

class Instrument;

struct BenchTransducer {
    QString port;       // "COMn"
    QString reportPath; // empty: a new file under the records folder
};

class BenchVerification : public QObject {
    Q_OBJECT
public:
    // How stability is judged; spanKpa and setPointKpa are filled per point by the bench.
    explicit BenchVerification(const VerifySettings& settings,
                               const QList<BenchTransducer>& transducers, bool overwrite,
                               QObject* parent = nullptr);
    ~BenchVerification() override;

    // An open instrument (not owned) gives the references; without one they are typed.
    void SetInstrument(Instrument* instrument, const QString& port,
                       const StabilityCriteria& criteria);

    int Count() const { return int(sessions_.size()); }
    VerificationSession& Session(int i) { return *sessions_[i]; }
    const VerificationSession& Session(int i) const { return *sessions_[i]; }
    // The plan every session shares (that of the first session opened), in its unit.
    const QList<PlannedPoint>& Plan() const { return plan_; }
    QString Unit() const { return unit_; }
    bool Running() const { return running_; }
    // The instrument's identity, once it has answered.
    QString InstrumentIdentity() const { return identity_; }
    // Once finished: false when a controller this run drove was not seen to stop; the bench
    // may still be under pressure. SafetyDetail() says what was last seen.
    bool LeftSafe() const { return leftSafe_; }
    QString SafetyDetail() const { return safetyDetail_; }

public slots:
    // Opens every session at once and identifies the instrument; the first point starts when
    // every session has opened or ended and the instrument has answered.
    void Start();
    // Points chosen once the devices are known: called in ready(), it plans them in every live
    // session instead of the settings' ones (a session whose range they leave ends BadPlan).
    void SetPoints(const QList<TypedPoint>& points);
    // The answer to referenceNeeded(): the value in the unit of Unit(), typed false for the
    // nominal. A transducer in another unit gets it converted.
    void SupplyReference(double value, bool typed);
    // The answer to pressureNeeded(): the pressure is set, read the meter.
    void Proceed();
    // Ends every session that is still running, reports marked incomplete with reason; then
    // the bench is made safe.
    void Abort(const RunReason& reason, SessionEnd end = SessionEnd::Aborted);
    void Abort(const QString& reason, SessionEnd end = SessionEnd::Aborted) {
        Abort(RunReason::WithText(RunReason::Kind::Text, reason), end);
    }

signals:
    // Every session that could has read its device; Plan() and Unit() are known.
    void ready();
    void pointStarted(int k, int m, double nominal, Direction direction);
    void referenceNeeded(int k, int m, double nominal);
    void pressureNeeded(int k, int m, double nominal);
    void instrumentReading(double kPa);
    // The reference is stable (or typed) and the sessions are settling, then sampling.
    void referenceSettled(int k, double nominal);
    // The reference moved by spreadKpa while point k was sampled: it is taken again.
    void pointRepeated(int k, double spreadKpa);
    // Session i's sample, retry, judged point and end.
    void sampleTaken(int i, int k, const Sample& sample);
    void retried(int i, const QString& cause, int retry, int most);
    void pointDone(int i, int k, const PointResult& result);
    void reportError(int i, const QString& error);
    void sessionEnded(int i, SessionEnd end, const QString& reason);
    // Every session has ended and the instrument is stopped (see LeftSafe()).
    void finished();

private:
    enum class Phase {
        Idle,
        Opening,
        Ready, // the front-end's ready() runs
        Reference,
        Stabilising,
        Settling,
        Sampling,
        Closing, // the reference's reading that closes the sampled interval
        Judging,
        Safing,
        Done
    };

    void QueueAdvance();
    void Advance();
    void CheckOpened();
    void AdoptPlan(int first);
    void StartPoint();
    bool Answered(const char* need, void (BenchVerification::*signal)(int, int, double));
    void StartStabilising();
    void Settle();
    void StartSampling();
    void CheckSampled();
    void JudgePoint();
    void OnSessionEnded(int i);
    void OnReading(double kPa);
    void OnInstrumentFailed(const QString& reason);
    void OnMaxWait();
    void OnPhaseBound();
    void EndRun();
    void Done(bool safe, const QString& detail);
    QList<int> Live() const;
    double NominalKpa() const;
    double BandKpa() const;
    double ReferenceFor(int i) const;
    int ExchangeBoundMs() const;
    void Bound(int ms);

    VerifySettings settings_;
    QList<VerificationSession*> sessions_;
    QList<bool> opened_;
    QList<bool> sampled_; // of the point being taken
    QPointer<Instrument> instrument_;
    QString instrumentPort_;
    StabilityCriteria criteria_;
    QString identity_;
    bool identified_ = false;

    QList<PlannedPoint> plan_;
    QString unit_;
    float unitFactor_ = 1.0f;
    double spanKpa_ = 0.0;
    Phase phase_ = Phase::Idle;
    bool running_ = false;
    bool advanceQueued_ = false;
    int point_ = -1;
    int repeats_ = 0;        // of the point being taken
    double reference_ = 0.0; // as supplied, in the plan's unit
    bool typed_ = false;
    std::unique_ptr<StabilityJudge> judge_;
    ReadingMean mean_;
    QElapsedTimer clock_;
    QTimer settleTimer_;
    QTimer maxWaitTimer_;
    QTimer phaseTimer_; // the bound of the phase that is not bounded otherwise
    bool leftSafe_ = true;
    QString safetyDetail_;
};
