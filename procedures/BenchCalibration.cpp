/*
 * Runs a two-point bench calibration of one or more transducers. A BenchVerification measures each
 * transducer at a low and a high pressure. For every completed session, OnMeasured then computes a
 * new coefficient table and saves it as a calibration record before anything touches the device.
 * The object then waits: Write sends the Ready tables through one TableWrite per transducer and
 * updates each record's outcome, while Decline or Abort abandon them. Index i means the same
 * transducer in adjustments_, writes_ and measurement_->Session(i). Finish emits finished exactly
 * once, after which Write, Decline and Abort do nothing.
 */
#include "BenchCalibration.h"

#include "Instrument.h"
#include "TableWrite.h"

#include <cmath>

namespace {

constexpr double kDefaultLowOfSpan = 0.1;
constexpr double kDefaultHighOfSpan = 0.9;

// Empty text means the point was not given and is accepted as an empty list; any other text must
// parse to exactly one point.
bool ParseOnePoint(const QString& text, QList<TypedPoint>* point, QString* error) {
    point->clear();
    if (text.isEmpty())
        return true;
    QString bad;
    if (ParsePoints(text, point, &bad) && point->size() == 1)
        return true;
    *error = QStringLiteral("not a pressure: \"%1\"").arg(text);
    return false;
}

bool SameRange(const DeviceInfo& a, const DeviceInfo& b) {
    return a.unit == b.unit && a.rangeLowKpa == b.rangeLowKpa && a.rangeHighKpa == b.rangeHighKpa;
}

// Measures without producing a report. The points are listed low first, then high, and Adjust
// relies on that order when it reads results[0] and results[1].
VerifySettings MeasurementSettings(const CalibrationSettings& c) {
    VerifySettings s;
    s.pointsText = c.lowText + QLatin1Char(',') + c.highText;
    s.tolerance = {true, 100.0};
    s.toleranceText = QStringLiteral("100%");
    s.samples = c.samples;
    s.settleSeconds = c.settleSeconds;
    s.samplePeriodMs = c.samplePeriodMs;
    s.timeoutMs = c.timeoutMs;
    s.repeats = c.repeats;
    s.address = c.address;
    s.sessionId = c.sessionId;
    s.program = c.program;
    s.report = false;
    return s;
}

// Nine significant digits are enough to round-trip any float, so the record holds the exact values
// used.
QString Number(float value) {
    return QString::number(double(value), 'g', 9);
}

} // namespace

bool CalibrationSettings::Parse(QString* error) {
    if (!ParseOnePoint(lowText, &low, error) || !ParseOnePoint(highText, &high, error))
        return false;
    // Only one of --low and --high given is rejected; both empty means OnReady derives the points
    // from the range.
    if (low.isEmpty() != high.isEmpty()) {
        *error = QStringLiteral("--low and --high go together");
        return false;
    }
    return true;
}

CalibPair ComputeAdjustment(const CoefTable& asFound, float unitFactor, float E1, float E2,
                            float M1, float M2, CoefTable* asLeft, float* gain, float* offset) {
    // CalcNewCalib works on the array in place; asLeft is replaced only when the pair is Ok, so a
    // refusal leaves it untouched.
    float table[10][6];
    CoefTableTo(asFound, table);
    const CalibPair pair = CalcNewCalib(table, unitFactor, E1, E2, M1, M2, gain, offset);
    if (pair == CalibPair::Ok)
        *asLeft = CoefTableFrom(table);
    return pair;
}

BenchCalibration::BenchCalibration(const CalibrationSettings& settings, const QStringList& ports,
                                   QObject* parent)
    : QObject(parent), settings_(settings) {
    QList<BenchTransducer> transducers;
    // One Adjustment per port, appended in the same order as the transducers, which keeps the
    // indices aligned with the measurement sessions.
    for (const QString& port : ports) {
        transducers.append({port, QString()});
        Adjustment a;
        a.port = port;
        adjustments_.append(a);
    }
    measurement_ = new BenchVerification(MeasurementSettings(settings), transducers, false, this);
    connect(measurement_, &BenchVerification::ready, this, &BenchCalibration::OnReady);
    connect(measurement_, &BenchVerification::finished, this, &BenchCalibration::OnMeasured);
}

BenchCalibration::~BenchCalibration() = default;

void BenchCalibration::SetInstrument(Instrument* instrument, const QString& port,
                                     const StabilityCriteria& criteria) {
    instrument_ = instrument;
    instrumentPort_ = port;
    measurement_->SetInstrument(instrument, port, criteria);
}

bool BenchCalibration::AnyReady() const {
    for (const Adjustment& a : adjustments_)
        if (a.state == Adjustment::State::Ready)
            return true;
    return false;
}

bool BenchCalibration::Writing() const {
    for (const Adjustment& a : adjustments_)
        if (a.state == Adjustment::State::Writing)
            return true;
    return false;
}

void BenchCalibration::Start() {
    measurement_->Start();
}

void BenchCalibration::OnReady() {
    // The first session still running serves as the reference for unit, range and default points.
    int first = -1;
    for (int i = 0; i < Count(); ++i) {
        VerificationSession& s = measurement_->Session(i);
        if (s.Ended())
            continue;
        const DeviceInfo& d = s.Run().device;
        if (first < 0) {
            first = i;
            continue;
        }
        // With typed points each transducer's range is checked when they are planned.
        if (settings_.low.isEmpty() && !SameRange(d, measurement_->Session(first).Run().device))
            s.Finish(SessionEnd::BadPlan,
                     QStringLiteral("its unit and range are not those of %1; give --low and "
                                    "--high inside every range")
                         .arg(measurement_->Session(first).Port()));
    }
    // If every session has already ended, no points are set.
    if (first < 0)
        return;
    QList<TypedPoint> points = settings_.low + settings_.high;
    // Default points lie at 10% and 90% of the reference span; a 0 to 1000 range gives 100 and
    // 900.
    if (points.isEmpty()) {
        const DeviceInfo& d = measurement_->Session(first).Run().device;
        const double low = d.RangeLow();
        const double span = double(d.RangeHigh()) - low;
        points = {{low + kDefaultLowOfSpan * span, false},
                  {low + kDefaultHighOfSpan * span, false}};
    }
    measurement_->SetPoints(points);
}

void BenchCalibration::OnMeasured() {
    for (int i = 0; i < Count(); ++i) {
        const VerificationSession& s = measurement_->Session(i);
        Adjustment& a = adjustments_[i];
        a.device = s.Run().device;
        a.asFound = s.Run().table;
        a.end = s.End();
        if (s.End() != SessionEnd::Complete) {
            a.state = Adjustment::State::Failed;
            a.reason = s.EndReason();
            continue;
        }
        // A bench that may still be under pressure is seen to first; nothing more is done.
        if (!LeftSafe()) {
            a.state = Adjustment::State::NotWritten;
            a.reason = QStringLiteral("the controller's stop was not confirmed; nothing was "
                                      "adjusted");
            continue;
        }
        Adjust(i);
    }
    // With nothing Ready there is nothing to write, so finished follows at once; otherwise
    // measured is emitted and the object waits for Write, Decline or Abort.
    if (!AnyReady())
        return Finish();
    emit measured();
}

void BenchCalibration::Adjust(int i) {
    const VerifyRun& run = measurement_->Session(i).Run();
    Adjustment& a = adjustments_[i];
    a.E1 = float(run.results[0].reference);
    a.E2 = float(run.results[1].reference);
    a.M1 = float(run.results[0].mean);
    a.M2 = float(run.results[1].mean);
    a.K = run.device.UnitFactor();
    const CalibPair pair =
        ComputeAdjustment(a.asFound, a.K, a.E1, a.E2, a.M1, a.M2, &a.asLeft, &a.S, &a.O);
    if (pair != CalibPair::Ok) {
        a.state = Adjustment::State::Refused;
        a.reason = CalibPairText(pair);
        return;
    }
    // The negated comparison also refuses a NaN gain, which fails every <= test; --force skips
    // this check only.
    if (!settings_.force && !(std::fabs(a.S - 1.0f) <= kPlausibleGainChange)) {
        a.state = Adjustment::State::Refused;
        a.reason = QStringLiteral("S = %1 is beyond 1 ± %2: a wrong reference or unit rather "
                                  "than drift (--force writes it)")
                       .arg(double(a.S), 0, 'g', 7)
                       .arg(double(kPlausibleGainChange));
        return;
    }
    // An adjustment becomes Ready only once its record is saved, so nothing is ever written to a
    // device without a record.
    if (Record(i))
        a.state = Adjustment::State::Ready;
}

bool BenchCalibration::Record(int i) {
    const VerifyRun& run = measurement_->Session(i).Run();
    Adjustment& a = adjustments_[i];
    CalibrationRecord r;
    r.programTitle = settings_.program;
    r.programVersion = settings_.programVersion;
    r.serial = run.device.SerialText();
    r.firmwareVersion = run.device.version;
    r.rangeLowKpa = run.device.rangeLowKpa;
    r.rangeHighKpa = run.device.rangeHighKpa;
    r.unitCode = run.device.unit;
    r.unitName = run.device.UnitName();
    r.E1 = Number(a.E1);
    r.E2 = Number(a.E2);
    r.M1 = Number(a.M1);
    r.M2 = Number(a.M2);
    r.averaging = true;
    r.averagingCount = settings_.samples;
    r.K = a.K;
    r.S = a.S;
    r.O = a.O;
    r.asFound = a.asFound;
    r.asLeft = a.asLeft;
    r.sessionId = settings_.sessionId;
    if (instrument_) {
        r.instrumentProfile = instrument_->Profile().name;
        r.instrumentPort = instrumentPort_;
        r.instrumentIdentity = measurement_->InstrumentIdentity();
    }
    RecordError error;
    a.recordPath = CreateCalibrationRecord(r, &error);
    if (!a.recordPath.isEmpty())
        return true;
    a.state = Adjustment::State::NotWritten;
    a.reason = error.text() + QStringLiteral("; the record was not saved, nothing was written");
    return false;
}

void BenchCalibration::Write() {
    if (finished_ || Writing() || !AnyReady())
        return;
    for (int i = 0; i < Count(); ++i) {
        Adjustment& a = adjustments_[i];
        // writes_ gets one entry per adjustment, null where nothing is written, so writes_[i]
        // matches adjustments_[i].
        writes_.append(nullptr);
        if (a.state != Adjustment::State::Ready)
            continue;
        a.state = Adjustment::State::Writing;
        auto* write = new TableWrite(a.port, a.device.address, a.asLeft, a.device.buzzer,
                                     settings_.timeoutMs, settings_.repeats, this);
        writes_[i] = write;
        connect(write, &TableWrite::stepDone, this,
                [this, i](int step) { emit writeStep(i, step); });
        connect(write, &TableWrite::finished, this, [this, i] { OnWritten(i); });
    }
    // Every write is created and marked Writing before any is started, so Writing() stays true
    // until the last one reports and Finish is not reached early.
    for (TableWrite* write : writes_)
        if (write)
            write->Start();
}

void BenchCalibration::OnWritten(int i) {
    const TableWrite& w = *writes_[i];
    Adjustment& a = adjustments_[i];
    a.committed = w.Committed();
    a.acknowledgedRows = w.AcknowledgedRows();
    if (!w.Written()) {
        a.state = Adjustment::State::WriteFailed;
        a.reason = w.StoppedAt();
        // A write that stopped after being committed may already have changed the device, so its
        // record is marked Written; otherwise the record is marked abandoned where it stopped.
        SetOutcome(a, a.committed ? RecordOutcome::Written : RecordOutcome::Abandoned,
                   w.StoppedAt());
    } else if (!w.ReadBackSame()) {
        a.state = Adjustment::State::ReadBackFailed;
        a.readBackDiffers = w.ReadBackDiffers();
        a.reason = w.ReadBackError();
        // What the device holds is not what the record says was left in it.
        SetOutcome(a, a.readBackDiffers ? RecordOutcome::Abandoned : RecordOutcome::Written,
                   QStringLiteral("read back: ") + w.ReadBackError());
    } else {
        a.state = Adjustment::State::Written;
        SetOutcome(a, RecordOutcome::Written, QString());
    }
    // The last write to report ends the calibration.
    if (!Writing())
        Finish();
}

void BenchCalibration::SetOutcome(Adjustment& a, RecordOutcome outcome,
                                  const QString& abandonedAt) {
    RecordError error;
    // A failure to update the record is kept in recordError and does not change the adjustment's
    // state.
    if (!SetRecordOutcome(a.recordPath, outcome,
                          outcome == RecordOutcome::Abandoned ? abandonedAt : QString(), &error))
        a.recordError = error.text();
}

void BenchCalibration::Decline(const QString& reason) {
    if (finished_ || Writing())
        return;
    for (Adjustment& a : adjustments_) {
        if (a.state != Adjustment::State::Ready)
            continue;
        a.state = Adjustment::State::NotWritten;
        a.reason = reason;
        // Records of declined tables are marked abandoned, so no record claims a table that was
        // never written.
        SetOutcome(a, RecordOutcome::Abandoned, reason);
    }
    Finish();
}

void BenchCalibration::Abort(const QString& reason) {
    if (finished_ || Writing())
        return;
    // While still measuring, the abort goes to the measurement, whose finished signal then leads
    // through OnMeasured.
    if (measurement_->Running())
        return measurement_->Abort(reason);
    Decline(reason);
}

void BenchCalibration::Finish() {
    // Repeated calls do nothing, so finished is emitted once.
    if (finished_)
        return;
    finished_ = true;
    emit finished();
}
