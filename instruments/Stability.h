// Whether a set-point has been reached and held, judged from the reference readings alone, and
// the readings taken while the transducers are sampled. Times are milliseconds of any steady
// clock; the caller supplies them.
#pragma once

#include <QList>
#include <QtGlobal>

struct StabilityCriteria {
    double spanKpa = 0;
    double setPointKpa = 0;
    qint64 stableForMs = 10000;
    double stabilityOfSpan = 0.0001;  // the readings' band around their mean
    double setPointBandOfSpan = 0.01; // the mean's band around the set-point
    qint64 maxWaitMs = 300000;
    // The largest creep of the readings, as their least-squares slope; 0: the band per
    // stable_for, so that a creep that would leave the band within one window is not stable.
    double maxSlopeKpaPerS = 0.0;

    double BandKpa() const { return stabilityOfSpan * spanKpa; }
    // The slope limit in effect; infinite when the window is a single instant.
    double SlopeLimitKpaPerS() const;
};

class StabilityJudge {
public:
    enum class Verdict { Waiting, Stable, NotStable };

    // startMs: when the set-point was asked for; max_wait counts from there.
    StabilityJudge(const StabilityCriteria& criteria, qint64 startMs);

    Verdict Add(qint64 timeMs, double readingKpa);
    // The mean of the readings over the last stable_for seconds.
    double Mean() const;

    // The readings' least-squares slope in kPa a second; 0 below two instants.
    double Slope() const;

private:
    struct Reading {
        qint64 timeMs;
        double kPa;
    };
    bool Stable() const;

    StabilityCriteria criteria_;
    qint64 startMs_;
    QList<Reading> window_;
    bool covered_ = false; // the readings reach back the whole stable_for
};

// The largest reading less the smallest; 0 when there is nothing.
double Spread(const QList<double>& readings);

// The reference value of a point: the instrument's readings while the transducers are sampled.
class ReadingMean {
public:
    void Add(double kPa) { readings_ << kPa; }
    void Clear() { readings_.clear(); }
    int Count() const { return int(readings_.size()); }
    // 0 when there is nothing.
    double Mean() const;
    double Spread() const { return ::Spread(readings_); }
    // Some reading lies more than bandKpa from their mean: the reference moved while sampled.
    bool Moved(double bandKpa) const;
    const QList<double>& Readings() const { return readings_; }

private:
    QList<double> readings_;
};
