// The window's two-point adjustment for every transducer on a bench at once. The two points are
// a bench verification run without reports (the same lockstep, references and stability); the
// new tables come from the window's arithmetic, each transducer gets its calibration record
// before anything is sent, and once confirmed the tables are written concurrently, each on its
// own link with the window's sequence and read back. A transducer's fault or refusal is its own.
#pragma once

#include "BenchVerification.h"
#include "CalibMath.h"
#include "CalibrationRecord.h"
#include "CoefTable.h"
#include "DeviceInfo.h"

#include <QList>
#include <QObject>
#include <QString>

class Instrument;
class TableWrite;

struct CalibrationSettings {
    QString lowText;  // P min as typed (unit, or with a kPa suffix); empty: 10 % of the range
    QString highText; // P max; empty: 90 % of the range
    int samples = 10;
    double settleSeconds = 5.0;
    int samplePeriodMs = 1000; // the window's pacing
    int timeoutMs = 1000;
    int repeats = 1;
    int address = -1;
    QString sessionId;
    QString program = QStringLiteral("vesk-cli");
    QString programVersion;
    bool force = false; // writes a table whose gain is beyond kPlausibleGainChange

    // Checks --low/--high; false with the text that is not a point.
    bool Parse(QString* error);

    QList<TypedPoint> low;
    QList<TypedPoint> high;
};

// A gain S further than this from 1 is not a transducer's drift but a wrong reference or unit.
inline constexpr float kPlausibleGainChange = 0.2f;

// What one transducer's adjustment came to.
struct Adjustment {
    enum class State {
        Measuring,
        Failed,     // the device or the reference ended it before a table was computed
        Refused,    // the pair makes no usable table (reason: the window's words)
        Ready,      // computed and recorded; waiting for the confirmation
        NotWritten, // not confirmed, or the record could not be saved
        Writing,
        Written,        // and read back the same
        WriteFailed,    // the device stopped answering during its write
        ReadBackFailed, // written, but the table read back differs or could not be read
    };
    QString port;
    DeviceInfo device;
    State state = State::Measuring;
    SessionEnd end = SessionEnd::Running; // how its measurement ended
    QString reason;
    CoefTable asFound{};
    CoefTable asLeft{};
    float E1 = 0, E2 = 0, M1 = 0, M2 = 0; // references and means in the device's unit
    float K = 1, S = 1, O = 0;
    QString recordPath;
    int acknowledgedRows = 0;     // with WriteFailed
    bool committed = false;       // with WriteFailed: the commit was answered
    bool readBackDiffers = false; // with ReadBackFailed: another table, not merely no answer
    QString recordError;          // the record's outcome could not be written
};

// The window's calculation for one transducer: the table through CalcNewCalib, gain and offset.
CalibPair ComputeAdjustment(const CoefTable& asFound, float unitFactor, float E1, float E2,
                            float M1, float M2, CoefTable* asLeft, float* gain, float* offset);

class BenchCalibration : public QObject {
    Q_OBJECT
public:
    BenchCalibration(const CalibrationSettings& settings, const QStringList& ports,
                     QObject* parent = nullptr);
    ~BenchCalibration() override;

    void SetInstrument(Instrument* instrument, const QString& port,
                       const StabilityCriteria& criteria);

    int Count() const { return int(adjustments_.size()); }
    const Adjustment& At(int i) const { return adjustments_[i]; }
    // The two points' run, for its progress signals and for typed references.
    BenchVerification& Measurement() { return *measurement_; }
    const BenchVerification& Measurement() const { return *measurement_; }
    QString Unit() const { return measurement_->Unit(); }
    // Some transducer is waiting for the confirmation.
    bool AnyReady() const;
    // The measurement's controller was seen stopped (see BenchVerification::LeftSafe()).
    bool LeftSafe() const { return measurement_->LeftSafe(); }
    bool Writing() const;
    bool Finished() const { return finished_; }

public slots:
    void Start();
    // After measured(): writes every Ready table; finished() when all are done.
    void Write();
    // After measured(): nothing is written; every record ends abandoned with reason.
    void Decline(const QString& reason);
    // Before the write: ends the measurement; nothing is written. Ignored while writing.
    void Abort(const QString& reason);

signals:
    // Both points are taken and every usable table is computed and recorded.
    void measured();
    void writeStep(int i, int step);
    void finished();

private:
    void OnReady();
    void OnMeasured();
    void Adjust(int i);
    bool Record(int i);
    void OnWritten(int i);
    void SetOutcome(Adjustment& a, RecordOutcome outcome, const QString& abandonedAt);
    void Finish();

    CalibrationSettings settings_;
    BenchVerification* measurement_;
    Instrument* instrument_ = nullptr;
    QString instrumentPort_;
    QList<Adjustment> adjustments_;
    QList<TableWrite*> writes_;
    bool measuredTold_ = false;
    bool finished_ = false;
};
