/*
 * StabilityJudge keeps a sliding window of timed readings one stable_for long. It calls the
 * set-point held once the window spans the whole time, its readings stay within the band of their
 * mean, their slope is within the limit, and the mean lies near the set-point. Otherwise it waits
 * until max_wait, counted from startMs, has passed. ReadingMean only gathers a point's readings
 * for their mean, spread and a movement check.
 */
#include "Stability.h"

#include <algorithm>
#include <cmath>
#include <limits>

double StabilityCriteria::SlopeLimitKpaPerS() const {
    if (maxSlopeKpaPerS > 0.0)
        return maxSlopeKpaPerS;
    if (stableForMs <= 0)
        return std::numeric_limits<double>::infinity();
    // For example, span 1000 kPa at 0.0001 gives a band of 0.1 kPa, and a 10000 ms window then
    // gives 0.01 kPa/s.
    return BandKpa() / (double(stableForMs) / 1000.0);
}

StabilityJudge::StabilityJudge(const StabilityCriteria& criteria, qint64 startMs)
    : criteria_(criteria), startMs_(startMs) {}

StabilityJudge::Verdict StabilityJudge::Add(qint64 timeMs, double readingKpa) {
    window_.append({timeMs, readingKpa});
    const qint64 windowStart = timeMs - criteria_.stableForMs;
    // The window is never empty here, since a reading was just appended. Once a reading has been
    // dropped, or one sits exactly at the window's start, covered_ stays true for good.
    while (window_.first().timeMs < windowStart) {
        window_.removeFirst();
        covered_ = true;
    }
    if (window_.first().timeMs == windowStart)
        covered_ = true;
    if (covered_ && Stable())
        return Verdict::Stable;
    // A stable window wins even after max_wait has run out.
    return timeMs - startMs_ >= criteria_.maxWaitMs ? Verdict::NotStable : Verdict::Waiting;
}

double StabilityJudge::Mean() const {
    double sum = 0;
    for (const Reading& reading : window_)
        sum += reading.kPa;
    return window_.isEmpty() ? 0 : sum / double(window_.size());
}

double StabilityJudge::Slope() const {
    if (window_.size() < 2)
        return 0.0;
    double meanTime = 0.0;
    for (const Reading& reading : window_)
        meanTime += double(reading.timeMs);
    meanTime /= double(window_.size());
    const double mean = Mean();
    double covariance = 0.0, variance = 0.0;
    for (const Reading& reading : window_) {
        const double t = double(reading.timeMs) - meanTime;
        covariance += t * (reading.kPa - mean);
        variance += t * t;
    }
    // Times are in milliseconds, so the factor 1000 gives kPa per second. Readings all at one
    // instant have no variance and count as flat.
    return variance > 0.0 ? 1000.0 * covariance / variance : 0.0;
}

bool StabilityJudge::Stable() const {
    const double mean = Mean();
    const double band = criteria_.BandKpa();
    for (const Reading& reading : window_) {
        if (std::fabs(reading.kPa - mean) > band)
            return false;
    }
    // A creep inside the band now is outside it soon.
    if (std::fabs(Slope()) > criteria_.SlopeLimitKpaPerS())
        return false;
    // For example, span 1000 kPa at 0.01 lets the mean lie up to 10 kPa from the set-point.
    return std::fabs(mean - criteria_.setPointKpa) <=
           criteria_.setPointBandOfSpan * criteria_.spanKpa;
}

double ReadingMean::Mean() const {
    double sum = 0;
    for (double reading : readings_)
        sum += reading;
    return readings_.isEmpty() ? 0 : sum / double(readings_.size());
}

double Spread(const QList<double>& readings) {
    if (readings.isEmpty())
        return 0.0;
    const auto [low, high] = std::minmax_element(readings.begin(), readings.end());
    return *high - *low;
}

bool ReadingMean::Moved(double bandKpa) const {
    const double mean = Mean();
    return std::any_of(readings_.begin(), readings_.end(),
                       [mean, bandKpa](double kPa) { return std::fabs(kPa - mean) > bandKpa; });
}
