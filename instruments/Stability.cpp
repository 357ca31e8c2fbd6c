#include "Stability.h"

#include <cmath>

StabilityJudge::StabilityJudge(const StabilityCriteria& criteria, qint64 startMs)
    : criteria_(criteria), startMs_(startMs) {}

StabilityJudge::Verdict StabilityJudge::Add(qint64 timeMs, double readingKpa) {
    window_.append({timeMs, readingKpa});
    const qint64 windowStart = timeMs - criteria_.stableForMs;
    while (window_.first().timeMs < windowStart) {
        window_.removeFirst();
        covered_ = true;
    }
    if (window_.first().timeMs == windowStart)
        covered_ = true;
    if (covered_ && Stable())
        return Verdict::Stable;
    return timeMs - startMs_ >= criteria_.maxWaitMs ? Verdict::NotStable : Verdict::Waiting;
}

double StabilityJudge::Mean() const {
    double sum = 0;
    for (const Reading& reading : window_)
        sum += reading.kPa;
    return window_.isEmpty() ? 0 : sum / double(window_.size());
}

bool StabilityJudge::Stable() const {
    const double mean = Mean();
    const double band = criteria_.stabilityOfSpan * criteria_.spanKpa;
    for (const Reading& reading : window_) {
        if (std::fabs(reading.kPa - mean) > band)
            return false;
    }
    return std::fabs(mean - criteria_.setPointKpa) <=
           criteria_.setPointBandOfSpan * criteria_.spanKpa;
}

double ReadingMean::Mean() const {
    double sum = 0;
    for (double reading : readings_)
        sum += reading;
    return readings_.isEmpty() ? 0 : sum / double(readings_.size());
}
