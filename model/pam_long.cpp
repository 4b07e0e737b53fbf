// VeskPAM::PsychoAcousticModel's call order and its long-block path: silence
// test, 2048-point transform, unpredictability, partition thresholds, bands.
#include "model/vesk_pam.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "model/pam_rules.h"
#include "model/vesk_fft.h"

namespace {

constexpr int kFrame = 2048;                       // samples per channel and call
constexpr float kSilencePeak = 100.0f / 32768.0f;  // 100 in 16-bit units

}  // namespace

int VeskPAM::PsychoAcousticModel(const float* samples, float* pe, float** ratio, long* blockType, int channels) {
    if (channels != 1 && channels != 2)
        throw std::invalid_argument("VeskPAM::PsychoAcousticModel: " + std::to_string(channels) +
                                    " channels; 1 or 2 are supported");

    int64_t useLongBlock[kChannels];
    for (int c = 0; c < channels; ++c) {
        const float* x = samples + kFrame * c;
        pe[c] = deliverOutputs(c, ratio[c]);
        const bool silent = isSilentFrame(x);
        longTransform(x);
        shortTransforms(x);
        longUnpredictability(c);
        shortUnpredictability(c);
        longThresholds(c);
        useLongBlock[c] = attackDecision(c, silent);
        longBands(c);
        shortAnalysis(c);
    }
    decideBlockTypes(useLongBlock, blockType, channels);
    return 0;
}

bool VeskPAM::isSilentFrame(const float* x) {
    // Silent when the peak |x| is below kSilencePeak, that is when no sample
    // reaches it. NaN samples count as a peak search from x[0] counts them:
    // a NaN first sample makes the frame loud, later ones are passed over.
    int loud = 0;
    for (int i = 0; i < kFrame; ++i) loud |= std::fabs(x[i]) >= kSilencePeak;
    return loud == 0 && std::fabs(x[0]) < kSilencePeak;
}

void VeskPAM::longTransform(const float* x) {
    pam::applyWindow<kFrame>(x, fftWinL, longBuf);
    for (int i = kFrame; i < 2 * kFrame; ++i) longBuf[i] = 0.0f;
    fftL->FFT(longBuf);
    pam::powerSpectrum<kLongLines>(longBuf, longBuf + kFrame, energyL);
}

void VeskPAM::longUnpredictability(int c) {
    const pam::LineHistory h = {reHistL[c][0], imHistL[c][0], magHistL[c][0],
                                reHistL[c][1], imHistL[c][1], magHistL[c][1]};
    pam::unpredictabilityLines(kLongLines, longBuf, longBuf + kFrame, energyL, h, unpredL);
}

void VeskPAM::longThresholds(int c) {
    // The walk stops at the first partition without lines; the set-up never
    // builds one below numPartL.
    int j = 0;
    for (int b = 0; b < numPartL && numLinesL[b] != 0; ++b) {
        float e = 0.0f;
        float u = 0.0f;
        for (int i = 0; i < numLinesL[b]; ++i, ++j) {
            e = e + energyL[j];
            u = u + energyL[j] * unpredL[j];
        }
        partEnergy[b] = e;
        partUnpred[b] = u;
    }

    float pe = 0.0f;
    for (int b = 0; b < numPartL; ++b) {
        const float* row = spreadL[b];
        float e = 0.0f;
        float cw = 0.0f;
        for (int k = spreadRangeL[b][0]; k <= spreadRangeL[b][1]; ++k) {
            e = e + row[k] * partEnergy[k];
            cw = cw + row[k] * partUnpred[k];
        }
        const float thr = pam::partitionThreshold(e, cw, prevThrL[c][b], quietThrL[b], blockTypeOld[c]);
        if (partEnergy[b] > thr)
            pe = static_cast<float>(static_cast<double>(pe) -
                                    numLinesL[b] * std::log10(static_cast<double>(thr / (partEnergy[b] + 1.0f))));
        partThr[b] = thr;
        prevThrL[c][b] = thr;
    }
    peLong[c] = pe;
}

void VeskPAM::longBands(int c) {
    pam::bandRule(energyL, partThr, numLinesL, numPartL, sfbWidthL, numSfbL, [&](int64_t sfb, float energy, float thr) {
        enL[c][sfb] = energy;
        thmL[c][sfb] = thr;
    });
}
