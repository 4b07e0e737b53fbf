// What a comparison comes to per channel: the mean noise-to-mask ratio, the
// share of disturbed frames and the largest band NMR, over NmrFrames.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/nmr_framer.h"

// One channel's figures over the frames added:
// - meanNmrDb: 10 log10 of the mean over frames and bands of noise /
//   threshold, ratios and mean in double; a band whose nmr is the floor
//   (noise below kFloorPower) adds 0, and a mean below kFloorPower reads
//   kFloorDb. This model's analogue of PEAQ's total NMR.
// - disturbedShare: the share of frames (0 .. 1) whose largest band nmr
//   exceeds 0 dB. This model's analogue of PEAQ's relative disturbed frames.
// - maxNmrDb, maxFrame, maxBand: the largest band nmr (the CSV's float) and
//   where it is, the first in frame and band order among equals; kFloorDb,
//   -1 and -1 before any frame.
struct NmrChannelSummary {
    int64_t frames = 0;
    double meanNmrDb = 0.0;
    double disturbedShare = 0.0;
    float maxNmrDb = 0.0f;
    int64_t maxFrame = -1;
    int maxBand = -1;
};

// Accumulates in double; add allocates nothing.
class NmrSummary {
public:
    NmrSummary(int channels, int bands);

    void add(const NmrFrame& f);
    NmrChannelSummary channel(int c) const;
    int channels() const { return channels_; }

private:
    struct Sums {
        double ratio = 0.0;
        int64_t disturbed = 0;
        float maxNmr;
        int64_t maxFrame = -1;
        int maxBand = -1;
    };

    int channels_;
    int bands_;
    int64_t frames_ = 0;
    Sums sums_[2];
};
