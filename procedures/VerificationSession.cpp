/*
 * Runs one verification over a serial link as a queue of steps, each a request plus the receiver
 * of its reply. NextStep sends the head step under a safety timer. OnReply continues from the
 * event loop, pops the step and calls its receiver; a true result moves on, and an empty queue
 * runs afterSteps_ once. Open reads the device's identity, settings and table, then plans the
 * points and emits opened. The caller then calls SamplePoint and CompletePoint for each planned
 * point in order. Finish ends the run once, dropping all pending work.
 */
#include "VerificationSession.h"

#include "Frame_RS232.h"
#include "LittleEndian.h"
#include "NumberFormat.h"
#include "PortNames.h"
#include "Protocol.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBaudRate = 1200;
constexpr int kBufferSize = 1512;
const char* const kTypeBody = "0";
// Another program's port scan holds a port for a moment: one that exists is tried again.
constexpr int kOpenAttempts = 10;
constexpr int kOpenPauseMs = 100;

RunReason Undecodable(int parameter, const QByteArray& payload) {
    return RunReason::Undecodable(parameter, QString::fromLatin1(payload));
}

// Accepts the payload only when ScanHexC converts exactly one value.
bool ScanByte(const QByteArray& payload, int* value) {
    unsigned scanned = 0;
    if (ScanHexC(payload.constData(), scanned) != 1)
        return false;
    *value = int(scanned);
    return true;
}

} // namespace

bool VerifySettings::Parse(QString* error) {
    if (!ParseTolerance(toleranceText, &tolerance)) {
        *error = QStringLiteral("not a tolerance: \"%1\"").arg(toleranceText);
        return false;
    }
    // Reset first, so a hysteresis tolerance from an earlier parse does not survive an empty text.
    // One is accepted only together with upDown.
    hysteresisTolerance.reset();
    if (!hysteresisToleranceText.isEmpty()) {
        Tolerance hysteresis;
        if (!upDown || !ParseTolerance(hysteresisToleranceText, &hysteresis)) {
            *error = QStringLiteral("--hysteresis-tolerance takes a tolerance and --up-down");
            return false;
        }
        hysteresisTolerance = hysteresis;
    }
    QString bad;
    if (!ParsePoints(pointsText, &points, &bad)) {
        *error = QStringLiteral("not a point: \"%1\"").arg(bad);
        return false;
    }
    return true;
}

VerificationSession::VerificationSession(const QString& port, const VerifySettings& settings,
                                         const QString& reportPath, bool overwrite, QObject* parent)
    : QObject(parent), port_(port), settings_(settings), reportPath_(reportPath),
      overwrite_(overwrite), link_(std::make_unique<TFrame__RS232>()) {
    link_->Init(kBufferSize, [this](int result, int address, int status, const char* payload) {
        return OnReply(result, address, status, payload);
    });
    // The link ends every exchange with one report; this only guards against one that never
    // comes: every repeat, a held send after a re-open, and bytes still arriving, with room.
    safetyBound_.setSingleShot(true);
    // With 2 repeats and a 500 ms timeout: (2 + 3) × 2 × 500 + 2000 = 7000 ms.
    safetyBound_.setInterval((settings.repeats + 3) * 2 * settings.timeoutMs + 2000);
    connect(&safetyBound_, &QTimer::timeout, this, &VerificationSession::OnSafetyBound);
    paceTimer_.setSingleShot(true);
    connect(&paceTimer_, &QTimer::timeout, this, &VerificationSession::AskSample);

    // The settings are copied into the run record, which CreateReport and SaveReport receive.
    run_.pointsText = settings.pointsText;
    run_.toleranceText = settings.toleranceText;
    run_.tolerance = settings.tolerance;
    run_.hysteresisToleranceText = settings.hysteresisToleranceText;
    run_.hysteresisTolerance = settings.hysteresisTolerance;
    run_.samples = settings.samples;
    run_.settleSeconds = settings.settleSeconds;
    run_.upDown = settings.upDown;
    run_.script = settings.script;
    run_.program = settings.program;
    run_.operatorName = settings.operatorName;
    run_.referenceName = settings.referenceName;
    run_.sessionId = settings.sessionId;
}

VerificationSession::~VerificationSession() {
    link_->CloseLink();
}

void VerificationSession::Open() {
    run_.started = QDateTime::currentDateTimeUtc();
    run_.finished = run_.started;
    // A non-zero result means the port could not be set up, and the run ends before any step is
    // queued.
    if (link_->SetPortByName(port_, kBaudRate, settings_.timeoutMs, settings_.repeats) != 0)
        return Finish(SessionEnd::PortUnavailable,
                      RunReason::OnPort(RunReason::Kind::NotPortName, port_));
    QueueReadInfo();
    QueueReadTable();
    // Runs once the info and table reads have all been answered and accepted.
    afterSteps_ = [this] { OnOpened(); };
    NextStep();
}

void VerificationSession::Queue(const Sender& send, const Receiver& receive) {
    steps_.append({send, receive});
}

void VerificationSession::QueueReadInfo() {
    // A negative address means ask at 0 and keep the address the reply came from.
    const int asked = settings_.address < 0 ? 0 : settings_.address;
    Queue([asked](TFrame__RS232& link) { return link.SendCommand(asked, kTypeBody); },
          [this](const QByteArray& payload, int address) {
              run_.device.address = settings_.address < 0 ? address : settings_.address;
              run_.device.type = QString::fromLatin1(payload);
              // A type without settings ends the run: type 13 as NoSettings, any other as
              // UnknownType.
              if (run_.device.HasSettings())
                  return true;
              Finish(SessionEnd::UnexpectedDevice,
                     RunReason::WithText(run_.device.type == QLatin1String("13")
                                             ? RunReason::Kind::NoSettings
                                             : RunReason::Kind::UnknownType,
                                         run_.device.type));
              return false;
          });
    // The window writes the access code twice before the identity; so does this.
    const auto access = [this](TFrame__RS232& link) {
        return link.WriteParam(run_.device.address, PAR_ACCESS, kAccessCode);
    };
    const auto done = [](const QByteArray&, int) { return true; };
    Queue(access, done);
    Queue(access, done);
    // Each read's decoder returns false on a payload it cannot take, which ends the run as
    // Undecodable with the raw payload.
    const auto read = [this](int parameter, const std::function<bool(const QByteArray&)>& take) {
        Queue([this, parameter](
                  TFrame__RS232& link) { return link.ReadParam(run_.device.address, parameter); },
              [this, parameter, take](const QByteArray& payload, int) {
                  if (take(payload))
                      return true;
                  Finish(SessionEnd::UnexpectedDevice, Undecodable(parameter, payload));
                  return false;
              });
    };
    // The decoders write straight into run_.device as their replies arrive, in the order queued.
    DeviceInfo& d = run_.device;
    const auto floatInto = [](float* out) {
        return [out](const QByteArray& p) {
            std::uint8_t bytes[4];
            if (!DecodeHexBytes(bytes, p.constData(), 4))
                return false;
            *out = FloatFromLittleEndian(bytes);
            return true;
        };
    };
    const auto byteInto = [](int* out) {
        return [out](const QByteArray& p) { return ScanByte(p, out); };
    };
    read(PAR_SERIAL, [&d](const QByteArray& p) {
        std::uint8_t bytes[4];
        if (!DecodeHexBytes(bytes, p.constData(), 4))
            return false;
        d.serial = std::int32_t(Uint32FromLittleEndian(bytes));
        return true;
    });
    read(PAR_VERSION, [&d](const QByteArray& p) {
        // The version text is taken whatever it holds.
        d.version = DeviceText(QByteArray::fromStdString(HexToText(p.constData())));
        return true;
    });
    read(PAR_RANGE_LOW, floatInto(&d.rangeLowKpa));
    read(PAR_RANGE_HIGH, floatInto(&d.rangeHighKpa));
    read(PAR_UNIT, byteInto(&d.unit));
    read(PAR_AVERAGING, byteInto(&d.averaging));
    read(PAR_DECIMALS, byteInto(&d.decimals));
    read(PAR_UNIT_LANG, byteInto(&d.unitLang));
    read(PAR_BUZZER, [&d](const QByteArray& p) {
        std::uint8_t buzzer = 0;
        if (!DecodeHexBytes(&buzzer, p.constData(), 1))
            return false;
        d.buzzer = buzzer;
        return true;
    });
}

void VerificationSession::QueueReadTable() {
    Queue(
        [this](TFrame__RS232& link) {
            return link.WriteParam(run_.device.address, PAR_ACCESS, kAccessCode);
        },
        [](const QByteArray&, int) { return true; });
    // An access write, then one read per row of run_.table, each row decoded into its place.
    for (int i = 0; i < int(run_.table.size()); ++i)
        Queue(
            [this, i](TFrame__RS232& link) {
                return link.ReadParam(run_.device.address, PAR_CALIB_ROW0 + i);
            },
            [this, i](const QByteArray& payload, int) {
                // Exactly one row: anything else is not an answer to this request.
                if (CoefRowFromHex(QString::fromLatin1(payload), &run_.table[std::size_t(i)]))
                    return true;
                Finish(SessionEnd::UnexpectedDevice, Undecodable(PAR_CALIB_ROW0 + i, payload));
                return false;
            });
}

void VerificationSession::NextStep() {
    if (Ended())
        return;
    if (steps_.isEmpty()) {
        if (afterSteps_) {
            // Moved out and cleared before the call, so the continuation can set a new afterSteps_
            // (as AskSample does) without it being wiped afterward.
            const auto next = std::move(afterSteps_);
            afterSteps_ = nullptr;
            next();
        }
        return;
    }
    waiting_ = true;
    // A zero return means the request was sent: the attempt count restarts and the safety bound
    // starts timing the reply.
    if (steps_.first().send(*link_) == 0) {
        sendAttempts_ = 0;
        safetyBound_.start();
        return;
    }
    waiting_ = false;
    // A failed send is retried every 100 ms while the port still exists. It ends after ten
    // consecutive failures, or at once when the port is gone.
    const bool exists = !PortNames::CanonicalPortPath(PortNames::PortNumberOf(port_)).isEmpty();
    if (!exists || ++sendAttempts_ == kOpenAttempts)
        return Finish(SessionEnd::PortUnavailable,
                      RunReason::OnPort(RunReason::Kind::PortUnusable, port_));
    // Tried again from the event loop, so that nothing waits in place.
    QTimer::singleShot(kOpenPauseMs, this, [this] { NextStep(); });
}

int VerificationSession::OnReply(int result, int address, int status, const char* payload) {
    // Reports that arrive when no step is waiting, or after the end, are ignored, so a late report
    // after the safety bound fired does not run a step twice.
    if (!waiting_ || Ended())
        return 0;
    waiting_ = false;
    safetyBound_.stop();
    // Copied into a byte array that the deferred call owns; a null payload becomes empty.
    const QByteArray text = payload ? QByteArray(payload) : QByteArray();
    // Continued from the event loop: the link is done with its report before the next send.
    QTimer::singleShot(0, this, [this, result, address, status, text] {
        // The queue may have been cleared in the meantime by Finish or by a retry.
        if (Ended() || steps_.isEmpty())
            return;
        // A missed reply is retried while sampling; otherwise SampleMissed ends the run.
        if (result != 0)
            return SampleMissed(SessionEnd::NoReply,
                                RunReason::OnPort(RunReason::Kind::NoReply, port_));
        if (status != 0)
            return Finish(SessionEnd::DeviceStatus, RunReason::DeviceStatus(status));
        // Taken off the queue before its receiver runs, so a receiver that queues steps or
        // finishes sees only the steps after it.
        const Step step = steps_.takeFirst();
        if (step.receive(text, address))
            NextStep();
    });
    return 0;
}

void VerificationSession::OnSafetyBound() {
    if (!waiting_)
        return;
    waiting_ = false;
    // The bound is reported in seconds: 7000 ms as 7.
    SampleMissed(SessionEnd::NoReply,
                 RunReason::NoReplyWithin(port_, safetyBound_.interval() / 1000.0));
}

void VerificationSession::OnOpened() {
    if (PlanPoints())
        emit opened();
}

bool VerificationSession::PlanPoints() {
    const QList<double> nominals = PointsInUnit(settings_.points, run_.device.UnitFactor());
    run_.plan = ::PlanPoints(nominals, settings_.upDown);
    for (const PlannedPoint& p : run_.plan) {
        const DeviceInfo& d = run_.device;
        // The first out-of-range point ends the run as BadPlan, and opened is not emitted.
        if (!OutOfRange(p.nominal, d.RangeLow(), d.RangeHigh(), d.UnitName()).isEmpty()) {
            Finish(SessionEnd::BadPlan, RunReason::PointOutOfRange(p.nominal, d.RangeLow(),
                                                                   d.RangeHigh(), d.UnitName()));
            return false;
        }
    }
    return true;
}

bool VerificationSession::Replan(const QList<TypedPoint>& points) {
    // Points can be changed only before the first point is sampled.
    if (Ended() || !run_.results.isEmpty())
        return false;
    settings_.points = points;
    return PlanPoints();
}

bool VerificationSession::CreateReport() {
    if (!settings_.report)
        return true;
    QString error;
    // reportPath_ is also passed as the output, so later saves use the path CreateReport settles
    // on.
    if (::CreateReport(run_, reportPath_, overwrite_, &reportPath_, &error)) {
        reportCreated_ = true;
        return true;
    }
    Finish(SessionEnd::FileError, RunReason::WithText(RunReason::Kind::FileError, error));
    return false;
}

void VerificationSession::SetInstrument(const QString& profile, const QString& profileFile,
                                        const QString& port, const QString& identity,
                                        const StabilityCriteria& criteria) {
    run_.instrumentProfile = profile;
    run_.instrumentProfileFile = profileFile;
    run_.instrumentPort = port;
    run_.instrumentIdentity = identity;
    run_.stability = criteria;
}

void VerificationSession::SamplePoint(int k, double reference, bool typed) {
    const int taken = int(run_.results.size());
    // The last point may be sampled again while it is incomplete, when its reference moved.
    // Otherwise only the next point in plan order is taken.
    const bool again = k == taken - 1 && !run_.results.last().complete;
    if (Ended() || sampling_ || k >= run_.plan.size() || (k != taken && !again))
        return;
    point_ = k;
    if (again) {
        PointResult& point = run_.results.last();
        // Its samples start over and the repeat is counted; its retries are kept.
        point.samples.clear();
        ++point.referenceRepeats;
    } else {
        PointResult point;
        point.plan = run_.plan[k];
        run_.results.append(point);
    }
    run_.results.last().reference = reference;
    run_.results.last().typed = typed;
    sampling_ = true;
    // Invalidated so the first sample is asked for without waiting.
    sinceLastSample_.invalidate();
    AskSample();
}

void VerificationSession::AskSample() {
    if (Ended() || !sampling_)
        return;
    const PointResult& point = run_.results.last();
    // Once there are enough samples, sampling stops and sampled is emitted. The caller then gives
    // the reference through CompletePoint.
    if (point.samples.size() >= settings_.samples) {
        sampling_ = false;
        emit sampled(point_);
        return;
    }
    // Never faster than the sample period, and never two on the line at once.
    if (sinceLastSample_.isValid() && sinceLastSample_.elapsed() < settings_.samplePeriodMs) {
        // With a 1000 ms period and 300 ms elapsed, the timer waits 700 ms and then calls
        // AskSample again.
        paceTimer_.start(int(settings_.samplePeriodMs - sinceLastSample_.elapsed()));
        return;
    }
    sinceLastSample_.start();
    Queue([this](TFrame__RS232& link) { return link.ReadParam(run_.device.address, PAR_VALUE); },
          [this](const QByteArray& payload, int address) { return TakeSample(payload, address); });
    // When this read's receiver succeeds and the queue empties, AskSample runs again for the next
    // sample.
    afterSteps_ = [this] { AskSample(); };
    NextStep();
}

bool VerificationSession::TakeSample(const QByteArray& payload, int) {
    std::uint8_t bytes[4];
    // One reserved byte comes before the value.
    if (!DecodeHexBytes(bytes, payload.mid(2).constData(), sizeof bytes)) {
        SampleMissed(SessionEnd::UnexpectedDevice, Undecodable(PAR_VALUE, payload));
        return false;
    }
    const Sample sample{QDateTime::currentDateTimeUtc(), FloatFromLittleEndian(bytes)};
    run_.results.last().samples.append(sample);
    emit sampleTaken(point_, sample);
    return true;
}

void VerificationSession::SampleMissed(SessionEnd end, const RunReason& reason) {
    // Outside sampling, or once the point has used kRetriesPerPoint retries, a miss ends the run.
    // Retries are counted per point, and sampling the point again does not reset them.
    if (!sampling_ || run_.results.last().retries == kRetriesPerPoint)
        return Finish(end, reason);
    // Otherwise the pending read is dropped and the sample is asked for again; samples already
    // taken are kept.
    steps_.clear();
    PointResult& point = run_.results.last();
    ++point.retries;
    emit retried(reason.English(), point.retries, kRetriesPerPoint);
    afterSteps_ = nullptr;
    AskSample();
}

void VerificationSession::CompletePoint(int k, double reference, bool typed,
                                        const QList<double>& referenceReadingsKpa) {
    // Accepts only the point just sampled, only once, and only after its sampling has stopped.
    if (Ended() || sampling_ || run_.results.isEmpty() || k != point_ ||
        run_.results.last().complete)
        return;
    PointResult& point = run_.results.last();
    point.reference = reference;
    point.typed = typed;
    point.referenceReadingsKpa = referenceReadingsKpa;
    if (!referenceReadingsKpa.isEmpty())
        point.referenceSpreadKpa = Spread(referenceReadingsKpa);
    point.complete = true;
    // The verdict, and the hysteresis against the way up, are judged now with the reference given
    // here.
    Evaluate(&point, run_.Span(), run_.ToleranceInUnit());
    EvaluateHysteresis(&run_.results, int(run_.results.size()) - 1,
                       run_.HysteresisToleranceInUnit());
    // The plan says which point is the last, whatever was recorded before it.
    const bool last = k == int(run_.plan.size()) - 1;
    if (last)
        run_.incomplete = {};
    SaveReport();
    emit pointDone(k, run_.results.last());
    if (last)
        Finish(SessionEnd::Complete, RunReason());
}

void VerificationSession::Finish(SessionEnd end, const RunReason& reason) {
    // Finishing happens once. Everything pending is dropped so that no step, timer or continuation
    // runs after the end.
    if (Ended())
        return;
    end_ = end;
    sampling_ = false;
    waiting_ = false;
    steps_.clear();
    afterSteps_ = nullptr;
    safetyBound_.stop();
    paceTimer_.stop();
    if (end != SessionEnd::Complete) {
        run_.incomplete = reason;
        // A point cut short keeps what it took.
        if (!run_.results.isEmpty() && !run_.results.last().samples.isEmpty() &&
            !run_.results.last().complete) {
            // Evaluated from the samples it has, while complete stays false.
            PointResult& point = run_.results.last();
            Evaluate(&point, run_.Span(), run_.ToleranceInUnit());
            EvaluateHysteresis(&run_.results, int(run_.results.size()) - 1,
                               run_.HysteresisToleranceInUnit());
        }
    }
    // A complete run was saved with its last point.
    if (reportCreated_ && end != SessionEnd::Complete)
        SaveReport();
    // The link is closed here as well as in the destructor.
    link_->CloseLink();
    emit ended(end, reason.English());
}

void VerificationSession::SaveReport() {
    run_.finished = QDateTime::currentDateTimeUtc();
    QString error;
    if (::SaveReport(run_, reportPath_, &error)) {
        reportError_.clear();
        return;
    }
    // Only the first failure is signalled. Later failures update reportError_ without a signal,
    // and a success clears it.
    if (reportError_.isEmpty() && !reportTold_)
        emit reportError(error);
    reportTold_ = true;
    reportError_ = error;
}
