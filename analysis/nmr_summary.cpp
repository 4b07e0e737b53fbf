// Per-channel sums of noise / threshold, disturbed frames and the maximum,
// and the figures made from them.
#include "analysis/nmr_summary.h"

#include <cmath>

#include "analysis/band_db.h"

NmrSummary::NmrSummary(int channels, int bands) : channels_(channels), bands_(bands) {
    // Sums gives maxNmr no default, so both entries get the floor here, whatever the channel
    // count.
    for (Sums& s : sums_) s.maxNmr = kFloorDb;
}

void NmrSummary::add(const NmrFrame& f) {
    for (int c = 0; c < channels_; ++c) {
        Sums& s = sums_[c];
        float largest = kFloorDb;
        for (int b = 0; b < bands_; ++b) {
            const float noise = f.noise[c][b], nmr = f.nmr[c][b];
            if (noise >= kFloorPower)
                s.ratio += static_cast<double>(noise) / static_cast<double>(f.reference->threshold[c][b]);
            if (nmr > largest) largest = nmr;
            // The maxFrame test takes the first band of the first frame even when its nmr is only
            // kFloorDb, so a position exists once a frame is added; the strict comparison then
            // keeps the earliest of equal maxima.
            if (s.maxFrame < 0 || nmr > s.maxNmr) {
                s.maxNmr = nmr;
                s.maxFrame = f.reference->index;
                s.maxBand = b;
            }
        }
        // A frame counts once however many bands exceed 0 dB.
        if (largest > 0.0f) ++s.disturbed;
    }
    ++frames_;
}

NmrChannelSummary NmrSummary::channel(int c) const {
    const Sums& s = sums_[c];
    NmrChannelSummary out;
    out.frames = frames_;
    // Two frames of 4 bands with ratios summing to 0.8 give 8 cells and a mean of 0.1, whose
    // logarithm gives -10 dB.
    const double cells = static_cast<double>(frames_) * bands_;
    const double mean = cells > 0.0 ? s.ratio / cells : 0.0;
    out.meanNmrDb = mean < static_cast<double>(kFloorPower) ? static_cast<double>(kFloorDb) : 10.0 * std::log10(mean);
    out.disturbedShare = frames_ > 0 ? static_cast<double>(s.disturbed) / static_cast<double>(frames_) : 0.0;
    out.maxNmrDb = s.maxNmr;
    out.maxFrame = s.maxFrame;
    out.maxBand = s.maxBand;
    return out;
}
