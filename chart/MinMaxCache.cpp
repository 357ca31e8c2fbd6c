/*
 * Keeps the minimum and maximum of the finite values in each bucket of consecutive points, for
 * each of nine bucket sizes, plus one overall extent. Sync compares the container with what it has
 * covered so far. New trailing points are pushed one by one; a smaller size, or a different key at
 * the last covered position, clears everything and rebuilds from index 0.
 */
#include "MinMaxCache.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// NaN (a gap in the line) and infinities are left out, so a stray value can never pin the
// automatic scale.
void Widen(MinMaxCache::Bucket& bucket, double value) {
    if (!std::isfinite(value))
        return;
    if (value < bucket.min)
        bucket.min = value;
    if (value > bucket.max)
        bucket.max = value;
}

} // namespace

void MinMaxCache::Clear() {
    for (auto& level : levels_)
        level.clear();
    covered_ = 0;
    lastKey_ = 0;
    all_ = {kInf, -kInf};
}

void MinMaxCache::Sync(const QCPGraphDataContainer& data) {
    const int size = data.size();
    const auto begin = data.constBegin();
    if (size < covered_ || (covered_ > 0 && (begin + (covered_ - 1))->key != lastKey_))
        Clear();
    if (covered_ == 0)
        all_ = {kInf, -kInf};
    for (int i = covered_; i < size; ++i)
        Push(i, (begin + i)->value);
    covered_ = size;
    if (size > 0)
        lastKey_ = (begin + (size - 1))->key;
}

void MinMaxCache::Push(int index, double value) {
    Widen(all_, value);
    for (int level = 0; level < kLevels; ++level) {
        auto& buckets = levels_[level];
        // Example: point 100 falls in bucket 6 at level 0 (shift 4) and in bucket 1 at level 1
        // (shift 6).
        const size_t bucket = size_t(index) >> BucketShift(level);
        if (bucket == buckets.size())
            buckets.push_back({kInf, -kInf});
        Widen(buckets[bucket], value);
    }
}

bool MinMaxCache::ValueRange(QCPRange& range) const {
    if (covered_ == 0 || all_.min > all_.max)
        return false;
    range = QCPRange(all_.min, all_.max);
    return true;
}
