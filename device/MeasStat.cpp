/*
 * Keeps running statistics of calibration readings in a ring of up to 100 slots. MeasStatReset
 * zeroes every field, window included, so the caller sets window afterwards. MeasStatAdd stores
 * each sample in the next slot and then recomputes the mean and the sample deviation over the
 * filled slots.
 */
#include "MeasStat.h"

#include <cmath>
#include <cstring>

namespace {
constexpr std::int32_t kSlots = 100;
}

int MeasStatReset(MeasStat* stat) {
    std::memset(stat, 0, sizeof *stat);
    stat->max = 0;
    stat->min = 0;
    stat->next = 0;
    stat->count = 0;
    return 0;
}

int MeasStatAdd(MeasStat* stat, float sample) {
    if (!stat)
        return -1;
    if (stat->window < 0)
        stat->window = 0;
    // A window of 0 makes the rollover below fire at once, so next stays 0 and every sample lands
    // in slot 0.
    const std::int32_t window = stat->window > kSlots ? kSlots : stat->window;

    if (stat->count > 0) {
        if (!(stat->max >= sample))
            stat->max = sample;
        if (!(stat->min <= sample))
            stat->min = sample;
    } else {
        stat->min = sample;
        stat->max = sample;
    }

    stat->samples[stat->next] = sample;
    // count grows up to window and then stops. With window 0 it still reaches 1, so the mean
    // always has a nonzero divisor.
    if (stat->count < window || stat->count == 0)
        ++stat->count;

    // Partial sums stay in single precision, summed from slot 0 upward.
    float sum = 0.0f;
    for (std::int32_t i = 0; i < stat->count; ++i)
        sum = sum + stat->samples[i];
    stat->mean = sum / float(stat->count);

    if (++stat->next >= window)
        stat->next = 0;
    // With a single sample, deviation, last and valid keep their previous values.
    if (stat->count < 2)
        return 0;

    // Squares in double, each partial total rounded to single.
    float total = 0.0f;
    for (std::int32_t j = 0; j < stat->count; ++j) {
        const double d = double(stat->mean) - double(stat->samples[j]);
        total = float(d * d + double(total));
    }
    // The sample deviation divides by count - 1. For example, readings 10 and 12 give mean 11,
    // total 2 and deviation sqrt(2).
    stat->deviation = float(std::sqrt(double(total) / double(stat->count - 1)));
    stat->last = sample;
    stat->valid = 1;
    return 0;
}
