// An owning copy of the analysis core's FrameResult, which is a view valid
// only while the sink runs: what tests collect frame by frame and compare.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/frame_analyser.h"

namespace testsupport {

struct FrameCopy {
    int64_t index, start;
    double time;
    long type[2];
    float pe[2];
    std::vector<float> energy[2], threshold[2], ratio[2];
};

inline FrameCopy copy_frame(const FrameResult& r) {
    FrameCopy f{r.index, r.startSample, r.startTime, {0, 0}, {0, 0}, {}, {}, {}};
    for (int c = 0; c < r.channels; ++c) {
        f.type[c] = r.blockType[c];
        f.pe[c] = r.pe[c];
        f.energy[c].assign(r.energy[c], r.energy[c] + r.bands);
        f.threshold[c].assign(r.threshold[c], r.threshold[c] + r.bands);
        f.ratio[c].assign(r.ratio[c], r.ratio[c] + r.bands);
    }
    return f;
}

}  // namespace testsupport
