/*
 * Runs several VerificationSession objects through the same plan in lockstep, with one shared
 * reference per point. Start() opens every session and asks the instrument to identify itself.
 * Session and instrument events only set flags and call QueueAdvance(), which collapses them into
 * a single queued Advance(); Advance() then either checks the opening or the sampling. A point
 * follows one of two paths: a typed or meter reference goes Reference, Settling, Sampling,
 * Judging; a controller goes Stabilising, Settling, Sampling, Closing, Judging. Every way the run
 * can end passes through EndRun() into Safing and then Done(), and Done() emits finished() exactly
 * once.
 */
#include "BenchVerification.h"

#include "Instrument.h"

#include <QMetaMethod>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Nominals of two transducers in kPa are one point when they agree this closely.
constexpr double kSamePointOfSpan = 1e-6;
// Exchanges a session needs to read its device and table, with room.
constexpr int kOpeningExchanges = 30;
// Without an output query a stopped controller is seen by its pressure falling by this much of
// the span, or lying within it of zero.
constexpr double kRestOfSpan = 0.001;

// Fits a 64-bit millisecond bound into QTimer's int: a negative value becomes 0, and anything
// above INT_MAX, such as 3,000,000,000, becomes 2147483647.
int Clamped(qint64 ms) {
    return int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max()));
}

} // namespace

BenchVerification::BenchVerification(const VerifySettings& settings,
                                     const QList<BenchTransducer>& transducers, bool overwrite,
                                     QObject* parent)
    : QObject(parent), settings_(settings) {
    // The lambdas capture each session's index i, so sessions_, opened_ and sampled_ must stay
    // parallel and nothing may ever be removed from them.
    for (const BenchTransducer& t : transducers) {
        const int i = int(sessions_.size());
        auto* session = new VerificationSession(t.port, settings, t.reportPath, overwrite, this);
        sessions_.append(session);
        opened_.append(false);
        sampled_.append(false);
        // Opening and sampling only record a flag; whether the run can move on is decided later,
        // in Advance().
        connect(session, &VerificationSession::opened, this, [this, i] {
            opened_[i] = true;
            QueueAdvance();
        });
        connect(session, &VerificationSession::sampleTaken, this,
                [this, i](int k, const Sample& s) { emit sampleTaken(i, k, s); });
        connect(session, &VerificationSession::retried, this,
                [this, i](const QString& cause, int retry, int most) {
                    emit retried(i, cause, retry, most);
                });
        connect(session, &VerificationSession::sampled, this, [this, i] {
            sampled_[i] = true;
            QueueAdvance();
        });
        connect(session, &VerificationSession::pointDone, this,
                [this, i](int k, const PointResult& r) { emit pointDone(i, k, r); });
        connect(session, &VerificationSession::reportError, this,
                [this, i](const QString& error) { emit reportError(i, error); });
        connect(session, &VerificationSession::ended, this, [this, i] { OnSessionEnded(i); });
    }
    // All three timers are single-shot: settleTimer_ leads into sampling, maxWaitTimer_ limits
    // stabilising, and phaseTimer_ limits the opening, sampling, closing and safing phases.
    settleTimer_.setSingleShot(true);
    connect(&settleTimer_, &QTimer::timeout, this, &BenchVerification::StartSampling);
    maxWaitTimer_.setSingleShot(true);
    connect(&maxWaitTimer_, &QTimer::timeout, this, &BenchVerification::OnMaxWait);
    phaseTimer_.setSingleShot(true);
    connect(&phaseTimer_, &QTimer::timeout, this, &BenchVerification::OnPhaseBound);
}

// Abort() does nothing when the run never started or is already safing or done, so destroying an
// idle or finished bench is a no-op.
BenchVerification::~BenchVerification() {
    Abort(RunReason::Of(RunReason::Kind::Closed));
}

void BenchVerification::SetInstrument(Instrument* instrument, const QString& port,
                                      const StabilityCriteria& criteria) {
    instrument_ = instrument;
    instrumentPort_ = port;
    criteria_ = criteria;
}

// Only one start is accepted. With repeats 1 and timeoutMs 1000, the opening bound is 30 × 10000 =
// 300000 ms.
void BenchVerification::Start() {
    if (running_ || phase_ != Phase::Idle)
        return;
    running_ = true;
    phase_ = Phase::Opening;
    Bound(kOpeningExchanges * ExchangeBoundMs());
    // Without an instrument there is no identity to wait for, so CheckOpened() does not block on
    // one.
    identified_ = !instrument_;
    if (instrument_) {
        // These connections are removed by Done() through instrument_->disconnect(this).
        connect(instrument_, &Instrument::identified, this, [this](const QString& identity) {
            identity_ = identity;
            identified_ = true;
            QueueAdvance();
        });
        connect(instrument_, &Instrument::reading, this, &BenchVerification::OnReading);
        connect(instrument_, &Instrument::failed, this, &BenchVerification::OnInstrumentFailed);
        connect(instrument_, &Instrument::madeSafe, this,
                [this](bool confirmed, const QString& detail) { Done(confirmed, detail); });
        instrument_->Identify();
    }
    // The queued advance also covers the case where every session has already ended by the time
    // the loop runs.
    for (VerificationSession* session : sessions_)
        session->Open();
    QueueAdvance();
}

// Several events arriving before the loop turns lead to a single Advance().
void BenchVerification::QueueAdvance() {
    if (advanceQueued_)
        return;
    advanceQueued_ = true;
    QMetaObject::invokeMethod(this, &BenchVerification::Advance, Qt::QueuedConnection);
}

void BenchVerification::Advance() {
    // The flag is cleared first, so an event raised during this advance can queue the next one.
    advanceQueued_ = false;
    if (!running_ || phase_ == Phase::Safing || phase_ == Phase::Done)
        return;
    if (Live().isEmpty())
        return EndRun();
    if (phase_ == Phase::Opening)
        CheckOpened();
    else if (phase_ == Phase::Sampling)
        CheckSampled();
}

// The opening is complete once the instrument has answered and each session has either opened or
// ended.
void BenchVerification::CheckOpened() {
    if (!identified_)
        return;
    for (int i = 0; i < Count(); ++i)
        if (!opened_[i] && !sessions_[i]->Ended())
            return;
    phaseTimer_.stop();
    // Live() is non-empty here, because Advance() has just returned early when it was empty.
    // AdoptPlan() may end sessions, so the empty check is repeated afterwards.
    AdoptPlan(Live().constFirst());
    if (Live().isEmpty())
        return EndRun();
    phase_ = Phase::Ready;
    emit ready();
    // A slot on ready() may call SetPoints() or Abort(). An abort moves the phase to Safing, and
    // this check stops the point from starting.
    if (phase_ != Phase::Ready)
        return;
    for (int i : Live()) {
        if (instrument_)
            sessions_[i]->SetInstrument(instrument_->Profile().name, instrument_->Profile().path,
                                        instrumentPort_, identity_, criteria_);
        sessions_[i]->CreateReport();
    }
    if (Live().isEmpty())
        return EndRun();
    StartPoint();
}

// The first live session's plan, unit, factor and span become the bench's. Each point is compared
// in kPa with a tolerance of 1e-6 of the span. For example, with a 1000 kPa span the tolerance is
// 0.001 kPa, so a point at 100.002 kPa against one at 100 kPa ends that session with BadPlan. The
// first session compares against itself and always passes.
void BenchVerification::AdoptPlan(int first) {
    const VerifyRun& run = sessions_[first]->Run();
    plan_ = run.plan;
    unit_ = run.device.UnitName();
    unitFactor_ = run.device.UnitFactor();
    spanKpa_ = double(run.device.rangeHighKpa) - double(run.device.rangeLowKpa);
    criteria_.spanKpa = spanKpa_;
    // One reference serves every transducer: their points must be the same pressures.
    for (int i : Live()) {
        const VerifyRun& other = sessions_[i]->Run();
        bool same = other.plan.size() == plan_.size();
        for (int k = 0; same && k < plan_.size(); ++k)
            same =
                std::fabs(other.plan[k].nominal * other.device.UnitFactor() -
                          plan_[k].nominal * unitFactor_) <= kSamePointOfSpan * std::fabs(spanKpa_);
        if (!same)
            sessions_[i]->Finish(
                SessionEnd::BadPlan,
                RunReason::OnPort(RunReason::Kind::NotSamePressures, sessions_[first]->Port()));
    }
}

void BenchVerification::SetPoints(const QList<TypedPoint>& points) {
    // Only valid inside ready(); at any other time the points are ignored.
    if (phase_ != Phase::Ready)
        return;
    for (int i : Live())
        sessions_[i]->Replan(points);
    const QList<int> live = Live();
    if (!live.isEmpty())
        AdoptPlan(live.first());
}

QList<int> BenchVerification::Live() const {
    QList<int> live;
    for (int i = 0; i < Count(); ++i)
        if (!sessions_[i]->Ended())
            live << i;
    return live;
}

double BenchVerification::NominalKpa() const {
    // Requires point_ to index plan_, which StartPoint() guarantees before any caller runs.
    return plan_[point_].nominal * double(unitFactor_);
}

double BenchVerification::BandKpa() const {
    StabilityCriteria criteria = criteria_;
    criteria.spanKpa = spanKpa_;
    return criteria.BandKpa();
}

double BenchVerification::ReferenceFor(int i) const {
    const VerifyRun& run = sessions_[i]->Run();
    if (!typed_)
        return run.plan.value(point_).nominal;
    const float factor = run.device.UnitFactor();
    // Held in the plan's unit: a transducer in another unit gets the same pressure in its own.
    return factor == unitFactor_ ? reference_ : reference_ * double(unitFactor_) / double(factor);
}

int BenchVerification::ExchangeBoundMs() const {
    // For example, repeats 1 and timeoutMs 1000 give (1+3)·2·1000 + 2000 = 10000 ms.
    return (settings_.repeats + 3) * 2 * settings_.timeoutMs + 2000;
}

void BenchVerification::Bound(int ms) {
    phaseTimer_.start(ms);
}

void BenchVerification::StartPoint() {
    if (!running_ || phase_ == Phase::Safing || phase_ == Phase::Done)
        return;
    // point_ starts at -1, so the first call takes point 0. Going past the last point ends the
    // run.
    ++point_;
    repeats_ = 0;
    if (point_ >= plan_.size())
        return EndRun();
    const int m = int(plan_.size());
    const PlannedPoint& p = plan_[point_];
    emit pointStarted(point_ + 1, m, p.nominal, p.direction);
    // A slot on pointStarted() may have aborted the run.
    if (!running_ || phase_ == Phase::Safing || phase_ == Phase::Done)
        return;
    if (!instrument_) {
        phase_ = Phase::Reference;
        if (Answered("a reference", &BenchVerification::referenceNeeded))
            emit referenceNeeded(point_ + 1, m, p.nominal);
        return;
    }
    if (!instrument_->Profile().CanSet()) {
        phase_ = Phase::Reference;
        if (Answered("the pressure to be set", &BenchVerification::pressureNeeded))
            emit pressureNeeded(point_ + 1, m, p.nominal);
        return;
    }
    instrument_->SetPoint(NominalKpa());
    // The controller is started only at the first point; later points just move its set point.
    if (point_ == 0)
        instrument_->Start();
    StartStabilising();
}

// A wait for the operator that nobody answers would never end.
bool BenchVerification::Answered(const char* need,
                                 void (BenchVerification::*signal)(int, int, double)) {
    // True when at least one receiver is connected to the signal.
    if (isSignalConnected(QMetaMethod::fromSignal(signal)))
        return true;
    Abort(RunReason::WithText(RunReason::Kind::NothingAnswers, QLatin1String(need)));
    return false;
}

void BenchVerification::StartStabilising() {
    phase_ = Phase::Stabilising;
    StabilityCriteria criteria = criteria_;
    criteria.spanKpa = spanKpa_;
    criteria.setPointKpa = NominalKpa();
    clock_.start();
    // Each stabilisation gets a new judge and a restarted clock, so the same point can be
    // stabilised again from scratch.
    judge_ = std::make_unique<StabilityJudge>(criteria, 0);
    // The judge decides on a reading; this bound holds when no reading comes at all.
    maxWaitTimer_.start(Clamped(criteria.maxWaitMs + Instrument::kPollIntervalMs * 4));
    instrument_->StartPolling();
}

void BenchVerification::SupplyReference(double value, bool typed) {
    // Accepted only for a typed reference, that is, no instrument and in the Reference phase; any
    // other call is ignored.
    if (!running_ || phase_ != Phase::Reference || instrument_)
        return;
    reference_ = value;
    typed_ = typed;
    Settle();
}

void BenchVerification::Proceed() {
    // The meter's counterpart of SupplyReference(): valid only with an instrument and in the
    // Reference phase.
    if (!running_ || phase_ != Phase::Reference || !instrument_)
        return;
    StartStabilising();
}

void BenchVerification::Settle() {
    phase_ = Phase::Settling;
    emit referenceSettled(point_ + 1, plan_[point_].nominal);
    // settleSeconds is rounded to milliseconds: 5.0 becomes 5000, and 0.0015 becomes 2.
    settleTimer_.start(int(std::lround(settings_.settleSeconds * 1000.0)));
}

void BenchVerification::StartSampling() {
    if (!running_ || phase_ != Phase::Settling)
        return;
    phase_ = Phase::Sampling;
    // The readings and the sampled flags belong to this point only and are reset here.
    mean_.Clear();
    std::fill(sampled_.begin(), sampled_.end(), false);
    // Allows each sample and each permitted retry one sample period plus one exchange bound.
    Bound(Clamped(qint64(settings_.samples + VerificationSession::kRetriesPerPoint) *
                  (settings_.samplePeriodMs + ExchangeBoundMs())));
    // The reference is read from the first sample on.
    if (instrument_)
        instrument_->StartPolling();
    for (int i : Live())
        sessions_[i]->SamplePoint(point_, ReferenceFor(i), typed_ && !instrument_);
    QueueAdvance();
}

void BenchVerification::CheckSampled() {
    // A session that has ended no longer appears in Live(), so it cannot hold up the point.
    for (int i : Live())
        if (!sampled_[i])
            return;
    if (!instrument_)
        return JudgePoint();
    // One more reading closes the interval the samples took.
    phase_ = Phase::Closing;
    // A missing closing reading hits phaseTimer_ and aborts the run with NoReply.
    Bound(2 * instrument_->Profile().timeoutMs + 2 * Instrument::kPollIntervalMs);
    instrument_->StartPolling();
}

void BenchVerification::JudgePoint() {
    phaseTimer_.stop();
    phase_ = Phase::Judging;
    // A reference that moves beyond the band gets one repeat of the point; repeats_ is reset only
    // in StartPoint(), so a second move aborts NotStable.
    if (instrument_ && mean_.Moved(BandKpa())) {
        if (repeats_ > 0)
            return Abort(RunReason::ReferenceMoved(mean_.Spread(), point_ + 1,
                                                   plan_[point_].nominal, unit_, BandKpa()),
                         SessionEnd::NotStable);
        ++repeats_;
        emit pointRepeated(point_ + 1, mean_.Spread());
        return StartStabilising();
    }
    QList<double> readings = mean_.Readings();
    // Samples taken faster than the instrument is read: the stable mean stands for them.
    if (instrument_ && readings.isEmpty() && judge_)
        readings << judge_->Mean();
    // The instrument's mean is in kPa, and each session receives it divided by its own unit
    // factor.
    const double referenceKpa = mean_.Count() > 0 ? mean_.Mean() : readings.value(0);
    for (int i : Live()) {
        VerificationSession* s = sessions_[i];
        if (instrument_)
            s->CompletePoint(point_, referenceKpa / double(s->Run().device.UnitFactor()), false,
                             readings);
        else
            s->CompletePoint(point_, ReferenceFor(i), typed_);
    }
    // When no session is left, Advance() ends the run. Otherwise the next point starts from the
    // event loop, not from inside this call.
    if (Live().isEmpty())
        return QueueAdvance();
    QTimer::singleShot(0, this, &BenchVerification::StartPoint);
}

void BenchVerification::OnSessionEnded(int i) {
    const VerificationSession& s = *sessions_[i];
    emit sessionEnded(i, s.End(), s.EndReason());
    QueueAdvance();
}

void BenchVerification::OnReading(double kPa) {
    emit instrumentReading(kPa);
    // Readings count only while sampling, closing or stabilising; in the Closing phase a reading
    // is added and the point is then judged.
    switch (phase_) {
    case Phase::Sampling:
        mean_.Add(kPa);
        return;
    case Phase::Closing:
        mean_.Add(kPa);
        return JudgePoint();
    case Phase::Stabilising:
        break;
    default:
        return;
    }
    switch (judge_->Add(clock_.elapsed(), kPa)) {
    case StabilityJudge::Verdict::Stable:
        maxWaitTimer_.stop();
        Settle();
        break;
    case StabilityJudge::Verdict::NotStable:
        // A NotStable verdict ends the run the same way as the maximum wait running out.
        OnMaxWait();
        break;
    case StabilityJudge::Verdict::Waiting:
        break;
    }
}

void BenchVerification::OnInstrumentFailed(const QString& reason) {
    Abort(RunReason::WithText(RunReason::Kind::InstrumentFault, reason),
          SessionEnd::InstrumentFault);
}

void BenchVerification::OnMaxWait() {
    Abort(RunReason::NotStable(NominalKpa(), criteria_.maxWaitMs / 1000.0), SessionEnd::NotStable);
}

void BenchVerification::OnPhaseBound() {
    // During Safing this bound means the stop was not confirmed, so the run is done but not left
    // safe. Opening, Sampling, Closing and Safing are the only phases that start this timer.
    if (phase_ == Phase::Safing)
        return Done(false, QStringLiteral("the controller's stop was not confirmed within %1 s")
                               .arg(phaseTimer_.interval() / 1000.0));
    const QString phase = phase_ == Phase::Opening    ? QStringLiteral("opening")
                          : phase_ == Phase::Sampling ? QStringLiteral("sampling")
                                                      : QStringLiteral("closing");
    Abort(RunReason::PhaseBound(phase, phaseTimer_.interval() / 1000.0), SessionEnd::NoReply);
}

void BenchVerification::Abort(const RunReason& reason, SessionEnd end) {
    // Every session is told to finish with the same end and reason, then the run takes the common
    // ending.
    if (!running_ || phase_ == Phase::Safing || phase_ == Phase::Done)
        return;
    for (VerificationSession* session : sessions_)
        session->Finish(end, reason);
    EndRun();
}

void BenchVerification::EndRun() {
    // Every end comes through here only once; the Safing check turns a second call into a no-op.
    if (phase_ == Phase::Safing || phase_ == Phase::Done)
        return;
    settleTimer_.stop();
    maxWaitTimer_.stop();
    phaseTimer_.stop();
    phase_ = Phase::Safing;
    // A session the plan ran out under (it cannot be) is not left running.
    for (int i : Live())
        sessions_[i]->Finish(SessionEnd::Aborted, RunReason::Of(RunReason::Kind::RunEnded));
    // With no instrument, or one this run did not drive, there is nothing to watch stop, so the
    // run counts as left safe.
    if (!instrument_)
        return Done(true, QString());
    instrument_->StopPolling();
    if (!instrument_->Driven()) {
        instrument_->Stop();
        return Done(true, QString());
    }
    // Stopped and seen stopped, however the run ended.
    const int attemptMs =
        std::max(2 * instrument_->Profile().timeoutMs, int(Instrument::kFallWatchMs));
    Bound(Instrument::kSafeAttempts * (attemptMs + Instrument::kPollIntervalMs) + 2000);
    instrument_->MakeSafe(kRestOfSpan * std::fabs(spanKpa_));
}

void BenchVerification::Done(bool safe, const QString& detail) {
    // Only Safing leads to Done, so finished() is emitted once. Disconnecting keeps late readings
    // or a late madeSafe() from reaching this object.
    if (phase_ != Phase::Safing)
        return;
    phase_ = Phase::Done;
    phaseTimer_.stop();
    running_ = false;
    leftSafe_ = safe;
    safetyDetail_ = detail;
    if (instrument_)
        instrument_->disconnect(this);
    emit finished();
}
