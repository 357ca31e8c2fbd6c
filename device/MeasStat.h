// Statistics over a ring of the latest calibration readings.
#pragma once

#include <cstdint>

struct MeasStat {
    std::int16_t valid;
    float last;
    float mean;
    float deviation;
    float max;
    float min;
    float samples[100];
    std::int32_t window; // ring length in use; above 100 counts as 100
    std::int32_t count;
    std::int32_t next;
};

int MeasStatReset(MeasStat* stat);
int MeasStatAdd(MeasStat* stat, float sample);
