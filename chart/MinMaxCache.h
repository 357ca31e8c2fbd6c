// Minimum and maximum of a graph's values per bucket of consecutive points, at several bucket
// sizes, kept up to date as points are appended. Appending touches only the last bucket of
// each size, so a redraw can read a million points as a few thousand buckets.
#pragma once

#include <qcustomplot.h>

#include <vector>

class MinMaxCache {
public:
    struct Bucket {
        double min;
        double max;
    };

    // Finest bucket: 16 points; each coarser size holds 4 buckets of the one below.
    static constexpr int kBaseShift = 4;
    static constexpr int kLevelShift = 2;
    static constexpr int kLevels = 9;

    static constexpr int BucketShift(int level) { return kBaseShift + level * kLevelShift; }

    // Catches up with the container: new points at its end are added; anything else
    // (points removed or inserted before the end) rebuilds the cache.
    void Sync(const QCPGraphDataContainer& data);
    void Clear();

    int Covered() const { return covered_; }
    const Bucket& At(int level, int index) const { return levels_[level][size_t(index)]; }

    // Extent of the values seen so far; false when there is no finite value.
    bool ValueRange(QCPRange& range) const;

private:
    void Push(int index, double value);

    std::vector<Bucket> levels_[kLevels];
    int covered_ = 0;
    double lastKey_ = 0;
    Bucket all_{};
};
