// VeskPAM's short blocks (eight 256-point transforms), attack detection,
// block-type state machine and the outputs delayed by one call.
#include "model/vesk_pam.h"

#include <cmath>
#include <cstring>

#include "model/pam_rules.h"
#include "model/vesk_fft.h"

namespace {

constexpr int kShortFFT = 256;
constexpr int kShortStride = 2 * kShortFFT;  // one sub-block's split buffer
constexpr int kFirstShortSample = 448;       // sub-blocks cover samples 448 .. 1599
constexpr int kShortHop = 128;
constexpr float kMinRatio = 1e-6f;

// Four single-precision lanes; each lane's arithmetic is that of a float.
typedef float Lanes4 __attribute__((vector_size(16)));

Lanes4 load4(const float* p) {
    Lanes4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store4(float* p, Lanes4 v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

float VeskPAM::deliverOutputs(int c, float* ratio) {
    for (int64_t sfb = 0; sfb < numSfbL; ++sfb) {
        enOutL[c][sfb] = enL[c][sfb];
        thmOutL[c][sfb] = thmL[c][sfb];
    }
    for (int64_t sfb = 0; sfb < numSfbS; ++sfb)
        for (int w = 0; w < kSubBlocks; ++w) {
            enOutS[c][sfb][w] = enS[c][sfb][w];
            thmOutS[c][sfb][w] = thmS[c][sfb][w];
        }

    // Threshold over energy per band, upper limit 1 first (a band without
    // energy gives +inf and so 1); the lower limit compares in double.
    int n = 0;
    for (int64_t sfb = 0; sfb < numSfbL; ++sfb) {
        float r = thmOutL[c][sfb] / enOutL[c][sfb];
        if (r > 1.0f) r = 1.0f;
        const float limited = static_cast<double>(r) < 1e-6 ? kMinRatio : r;
        for (int64_t i = 0; i < sfbWidthL[sfb]; ++i) ratio[n++] = limited;
    }
    return peOut[c];
}

void VeskPAM::shortTransforms(const float* x) {
    for (int w = 0; w < kSubBlocks; ++w) {
        float* buf = shortBuf + kShortStride * w;
        const float* xs = x + kFirstShortSample + kShortHop * w;
        pam::applyWindow<kShortFFT>(xs, fftWinS, buf);
        for (int i = kShortFFT; i < kShortStride; ++i) buf[i] = 0.0f;
        fftS->FFT(buf);
        pam::powerSpectrum<kShortLines>(buf, buf + kShortFFT, energyS[w]);
    }
}

void VeskPAM::shortUnpredictability(int c) {
    // The history runs through the sub-blocks in order and on into the next
    // call: sub-blocks 0 and 1 follow sub-blocks 6 and 7 of the previous call.
    const pam::LineHistory h = {reHistS[c][0], imHistS[c][0], magHistS[c][0],
                                reHistS[c][1], imHistS[c][1], magHistS[c][1]};
    for (int w = 0; w < kSubBlocks; ++w) {
        const float* buf = shortBuf + kShortStride * w;
        pam::unpredictabilityLines(kShortLines, buf, buf + kShortFFT, energyS[w], h, unpredS[w]);
    }
}

int64_t VeskPAM::attackDecision(int c, bool silent) const {
    // High-frequency energy (lines 64 .. 127) of the four pairs of sub-blocks.
    float pair[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = kShortLines / 2; k < kShortLines; ++k)
        for (int p = 0; p < 4; ++p) {
            pair[p] = pair[p] + energyS[2 * p][k];
            pair[p] = pair[p] + energyS[2 * p + 1][k];
        }
    float mn = pair[0];
    float mx = pair[0];
    for (int p = 1; p < 4; ++p) {
        if (pair[p] < mn) mn = pair[p];
        if (pair[p] > mx) mx = pair[p];
    }

    int64_t useLong = 1;
    if (peLong[c] > 1000.0f) useLong = 0;
    if (mx > 30.0f * mn)
        useLong = 0;
    else if (mx > 10.0f * mn && peLong[c] > 700.0f)
        useLong = 0;
    if (silent) useLong = 1;
    return useLong;
}

void VeskPAM::shortAnalysis(int c) {
    // Partition sums of every sub-block, stored [partition][sub-block].
    for (int w = 0; w < kSubBlocks; ++w) {
        const float* energy = energyS[w];
        const float* unpred = unpredS[w];
        int j = 0;
        for (int b = 0; b < numPartS; ++b) {
            float e = 0.0f;
            float u = 0.0f;
            for (int i = 0; i < numLinesS[b]; ++i, ++j) {
                e = e + energy[j];
                u = u + energy[j] * unpred[j];
            }
            subPartEnergy[kSubBlocks * b + w] = e;
            subPartUnpred[kSubBlocks * b + w] = u;
        }
    }

    // Spreading does not depend on the thresholds carried from sub-block to
    // sub-block, so all eight run together, one lane each: every lane sums
    // over the row's range in ascending order, as a single sub-block would.
    for (int b = 0; b < numPartS; ++b) {
        const float* row = spreadS[b];
        Lanes4 e0 = {}, e1 = {}, u0 = {}, u1 = {};
        for (int k = spreadRangeS[b][0]; k <= spreadRangeS[b][1]; ++k) {
            const float s = row[k];
            e0 = e0 + s * load4(subPartEnergy + kSubBlocks * k);
            e1 = e1 + s * load4(subPartEnergy + kSubBlocks * k + 4);
            u0 = u0 + s * load4(subPartUnpred + kSubBlocks * k);
            u1 = u1 + s * load4(subPartUnpred + kSubBlocks * k + 4);
        }
        store4(subSpreadEnergy + kSubBlocks * b, e0);
        store4(subSpreadEnergy + kSubBlocks * b + 4, e1);
        store4(subSpreadUnpred + kSubBlocks * b, u0);
        store4(subSpreadUnpred + kSubBlocks * b + 4, u1);
    }

    for (int w = 0; w < kSubBlocks; ++w) {
        // Every partition with a non-zero threshold counts, also one whose
        // threshold exceeds its energy: the short PE can be negative.
        float pe = 0.0f;
        for (int b = 0; b < numPartS; ++b) {
            const int at = kSubBlocks * b + w;
            const float thr = pam::partitionThreshold(subSpreadEnergy[at], subSpreadUnpred[at], prevThrS[c][b],
                                                      quietThrS[b], blockTypeOld[c]);
            if (thr != 0.0f)
                pe = static_cast<float>(static_cast<double>(pe) -
                                        numLinesS[b] *
                                            std::log10(static_cast<double>(thr / (subPartEnergy[at] + 1.0f))));
            partThr[b] = thr;
            prevThrS[c][b] = thr;
        }
        peShort[c][w] = pe;

        pam::bandRule(energyS[w], partThr, numLinesS, numPartS, sfbWidthS, numSfbS,
                      [&](int64_t sfb, float bandEnergy, float bandThr) {
                          enS[c][sfb][w] = bandEnergy;
                          thmS[c][sfb][w] = bandThr;
                      });
    }
}

void VeskPAM::decideBlockTypes(int64_t* useLongBlock, long* blockType, int channels) {
    // An attack in either channel switches both to short blocks.
    if (channels > 1 && (useLongBlock[0] == 0 || useLongBlock[1] == 0)) {
        useLongBlock[0] = 0;
        useLongBlock[1] = 0;
    }

    // The type delivered is the previous frame's, with one frame of
    // look-ahead: normal before an attack becomes start, stop becomes short.
    int64_t newBlockType[kChannels] = {0, 0};
    for (int c = 0; c < channels; ++c) {
        if (useLongBlock[c] == 0) {
            newBlockType[c] = 2;
            if (blockTypeOld[c] == 0) blockTypeOld[c] = 1;
            if (blockTypeOld[c] == 3) blockTypeOld[c] = 2;
        } else if (blockTypeOld[c] == 2) {
            newBlockType[c] = 3;
        }
        blockType[c] = blockTypeOld[c];
        blockTypeOld[c] = newBlockType[c];
    }

    for (int c = 0; c < channels; ++c) {
        if (blockTypeOld[c] == 2) {
            float sum = peShort[c][0];
            for (int w = 1; w < kSubBlocks; ++w) sum = peShort[c][w] + sum;
            peOut[c] = sum;
        } else {
            peOut[c] = peLong[c];
        }
    }
}
