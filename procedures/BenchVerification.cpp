#include "BenchVerification.h"

#include "Instrument.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Nominals of two transducers in kPa are one point when they agree this closely.
constexpr double kSamePointOfSpan = 1e-6;

} // namespace

BenchVerification::BenchVerification(const VerifySettings& settings,
                                     const QList<BenchTransducer>& transducers, bool overwrite,
                                     QObject* parent)
    : QObject(parent), settings_(settings) {
    for (const BenchTransducer& t : transducers) {
        const int i = int(sessions_.size());
        auto* session = new VerificationSession(t.port, settings, t.reportPath, overwrite, this);
        sessions_.append(session);
        opened_.append(false);
        connect(session, &VerificationSession::opened, this, [this, i] {
            opened_[i] = true;
            CheckOpened();
        });
        connect(session, &VerificationSession::sampleTaken, this,
                [this, i](int k, const Sample& s) { emit sampleTaken(i, k, s); });
        connect(session, &VerificationSession::retried, this,
                [this, i](const QString& cause, int retry, int most) {
                    emit retried(i, cause, retry, most);
                });
        connect(session, &VerificationSession::sampled, this, [this, i] { OnSampled(i); });
        connect(session, &VerificationSession::pointDone, this,
                [this, i](int k, const PointResult& r) { emit pointDone(i, k, r); });
        connect(session, &VerificationSession::reportError, this,
                [this, i](const QString& error) { emit reportError(i, error); });
        connect(session, &VerificationSession::ended, this, [this, i] { OnSessionEnded(i); });
    }
    settleTimer_.setSingleShot(true);
    connect(&settleTimer_, &QTimer::timeout, this, &BenchVerification::StartSampling);
    maxWaitTimer_.setSingleShot(true);
    connect(&maxWaitTimer_, &QTimer::timeout, this, &BenchVerification::OnMaxWait);
}

BenchVerification::~BenchVerification() {
    Abort(RunReason::Of(RunReason::Kind::Closed));
}

void BenchVerification::SetInstrument(Instrument* instrument, const QString& port,
                                      const StabilityCriteria& criteria) {
    instrument_ = instrument;
    instrumentPort_ = port;
    criteria_ = criteria;
}

void BenchVerification::Start() {
    if (running_ || phase_ != Phase::Idle)
        return;
    running_ = true;
    phase_ = Phase::Opening;
    if (instrument_) {
        connect(instrument_, &Instrument::identified, this,
                [this](const QString& identity) { identity_ = identity; });
        connect(instrument_, &Instrument::reading, this, &BenchVerification::OnReading);
        connect(instrument_, &Instrument::failed, this, &BenchVerification::OnInstrumentFailed);
        instrument_->Identify();
    }
    for (VerificationSession* session : sessions_)
        session->Open();
    if (sessions_.isEmpty())
        FinishIfDone();
}

void BenchVerification::CheckOpened() {
    // A session the front-end ends in ready() must not start ready() again.
    if (phase_ != Phase::Opening || inReady_)
        return;
    for (int i = 0; i < Count(); ++i)
        if (!opened_[i] && !sessions_[i]->Ended())
            return;
    const QList<int> live = Live();
    if (live.isEmpty())
        return FinishIfDone();
    AdoptPlan(live.first());
    inReady_ = true;
    emit ready();
    inReady_ = false;
    if (!running_)
        return;
    for (int i : Live())
        if (sessions_[i]->CreateReport() && instrument_)
            sessions_[i]->SetInstrument(instrument_->Profile().name, instrumentPort_, identity_);
    if (Live().isEmpty())
        return FinishIfDone();
    StartPoint();
}

void BenchVerification::AdoptPlan(int first) {
    const VerifyRun& run = sessions_[first]->Run();
    plan_ = run.plan;
    unit_ = run.device.UnitName();
    unitFactor_ = run.device.UnitFactor();
    spanKpa_ = double(run.device.rangeHighKpa) - double(run.device.rangeLowKpa);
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
    if (!inReady_)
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
    return plan_[point_].nominal * double(unitFactor_);
}

void BenchVerification::StartPoint() {
    if (!running_)
        return;
    ++point_;
    if (point_ >= plan_.size())
        return FinishIfDone();
    const int m = int(plan_.size());
    const PlannedPoint& p = plan_[point_];
    emit pointStarted(point_ + 1, m, p.nominal, p.direction);
    if (!running_)
        return;
    if (!instrument_) {
        phase_ = Phase::Reference;
        emit referenceNeeded(point_ + 1, m, p.nominal);
        return;
    }
    if (!instrument_->Profile().CanSet()) {
        phase_ = Phase::Reference;
        emit pressureNeeded(point_ + 1, m, p.nominal);
        return;
    }
    instrument_->SetPoint(NominalKpa());
    if (point_ == 0)
        instrument_->Start();
    StartStabilising();
}

void BenchVerification::StartStabilising() {
    phase_ = Phase::Stabilising;
    StabilityCriteria criteria = criteria_;
    criteria.spanKpa = spanKpa_;
    criteria.setPointKpa = NominalKpa();
    clock_.start();
    judge_ = std::make_unique<StabilityJudge>(criteria, 0);
    // The judge decides on a reading; this bound holds when no reading comes at all.
    maxWaitTimer_.start(int(std::min<qint64>(criteria.maxWaitMs + Instrument::kPollIntervalMs * 4,
                                             std::numeric_limits<int>::max())));
    instrument_->StartPolling();
}

void BenchVerification::SupplyReference(double value, bool typed) {
    if (!running_ || phase_ != Phase::Reference || instrument_)
        return;
    reference_ = value;
    typed_ = typed;
    Settle();
}

void BenchVerification::Proceed() {
    if (!running_ || phase_ != Phase::Reference || !instrument_)
        return;
    StartStabilising();
}

void BenchVerification::Settle() {
    phase_ = Phase::Settling;
    emit referenceSettled(point_ + 1, plan_[point_].nominal);
    settleTimer_.start(int(std::lround(settings_.settleSeconds * 1000.0)));
}

void BenchVerification::StartSampling() {
    if (!running_)
        return;
    phase_ = Phase::Sampling;
    mean_.Clear();
    sampling_ = Live();
    for (int i : sampling_) {
        const bool byInstrument = bool(instrument_);
        sessions_[i]->SamplePoint(
            point_, byInstrument ? sessions_[i]->Run().plan[point_].nominal : reference_,
            !byInstrument && typed_);
    }
}

void BenchVerification::OnSampled(int i) {
    sampling_.removeAll(i);
    if (phase_ == Phase::Sampling && sampling_.isEmpty())
        CompletePoint();
}

void BenchVerification::CompletePoint() {
    phase_ = Phase::Judging;
    QList<double> readings = mean_.Readings();
    // Samples taken faster than the instrument is polled: the stable mean stands for them.
    if (instrument_ && readings.isEmpty() && judge_)
        readings << judge_->Mean();
    const double referenceKpa = mean_.Count() > 0 ? mean_.Mean() : readings.value(0);
    for (int i : Live()) {
        VerificationSession* s = sessions_[i];
        if (instrument_)
            s->CompletePoint(point_, referenceKpa / double(s->Run().device.UnitFactor()), false,
                             readings);
        else
            s->CompletePoint(point_, reference_, typed_);
    }
    if (Live().isEmpty())
        return FinishIfDone();
    QTimer::singleShot(0, this, &BenchVerification::StartPoint);
}

void BenchVerification::OnSessionEnded(int i) {
    const VerificationSession& s = *sessions_[i];
    emit sessionEnded(i, s.End(), s.EndReason());
    sampling_.removeAll(i);
    if (phase_ == Phase::Opening)
        return CheckOpened();
    if (Live().isEmpty())
        return FinishIfDone();
    if (phase_ == Phase::Sampling && sampling_.isEmpty())
        CompletePoint();
}

void BenchVerification::OnReading(double kPa) {
    emit instrumentReading(kPa);
    if (phase_ == Phase::Sampling) {
        mean_.Add(kPa);
        return;
    }
    if (phase_ != Phase::Stabilising || !judge_)
        return;
    switch (judge_->Add(clock_.elapsed(), kPa)) {
    case StabilityJudge::Verdict::Stable:
        maxWaitTimer_.stop();
        Settle();
        break;
    case StabilityJudge::Verdict::NotStable:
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

void BenchVerification::Abort(const RunReason& reason, SessionEnd end) {
    if (!running_)
        return;
    settleTimer_.stop();
    maxWaitTimer_.stop();
    for (VerificationSession* session : sessions_)
        session->Finish(end, reason);
    FinishIfDone();
}

void BenchVerification::FinishIfDone() {
    if (!running_ || !Live().isEmpty())
        return;
    running_ = false;
    phase_ = Phase::Done;
    settleTimer_.stop();
    maxWaitTimer_.stop();
    // The bench is left safe however the run ended.
    if (instrument_) {
        instrument_->StopPolling();
        instrument_->Stop();
    }
    emit finished();
}
