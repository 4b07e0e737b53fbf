// VeskPAM's rate-dependent set-up: partitions of about a third of a Bark,
// thresholds in quiet, SNR factors, spreading matrices and the state reset.
#include "model/vesk_pam.h"

#include <cmath>

#include "model/sfb_tables.h"

namespace {

// Partitions grow until the first line after them lies this far (Bark, as a
// double) above their own first line.
constexpr double kPartitionBark = 0.34;

// The state the analysis carries between calls starts at this value.
constexpr float kStartLevel = 1e20f;

// The per-rate arrays of one block length, filled by setupPartitions.
struct BlockTables {
    int fftLength;    // N: 2048 or 256
    int lines;        // L = N / 2
    float thousandN;  // N * 1000 as a float: 2048000 or 256000
    int* numLines;
    int* numPart;
    float* centreBark;
    float* widthBark;
    float* quietThr;
};

}  // namespace

float VeskPAM::Freq2Bark(float f) const {
    if (f < 0.0f) f = 0.0f;
    const float k = static_cast<float>(0.001 * static_cast<double>(f));  // kHz
    const float k2 = k * k;
    return static_cast<float>(13.0 * std::atan(0.76 * static_cast<double>(k)) +
                              3.5 * std::atan(static_cast<double>(k2) / 56.25));
}

float VeskPAM::ATHformula(float f) const {
    if (static_cast<double>(f) < -0.3) f = 3410.0f;
    float k = f / 1000.0f;
    if (static_cast<double>(k) < 0.01) k = 0.01f;
    if (!(k < 18.0f)) k = 18.0f;
    const double kd = k;
    return static_cast<float>(3.64 * std::pow(kd, -0.8) - 6.8 * std::exp(-0.6 * std::pow(kd - 3.4, 2.0)) +
                              6.0 * std::exp(-0.15 * std::pow(kd - 8.7, 2.0)) + 0.0006 * std::pow(kd, 4.0));
}

float VeskPAM::S3Func(float x) const {
    x = x >= 0.0f ? 3.0f * x : 1.5f * x;

    float v = 0.0f;
    if (x >= 0.5f && x <= 2.5f) {
        const float d = x - 0.5f;
        const float d2 = d * d;
        v = static_cast<float>(8.0 * (static_cast<double>(d2) - 2.0 * static_cast<double>(d)));
    }

    const float u = static_cast<float>(static_cast<double>(x) + 0.474);
    const float u2 = u * u;
    const float t =
        static_cast<float>(15.811389 + 7.5 * static_cast<double>(u) - 17.5 * std::sqrt(1.0 + static_cast<double>(u2)));
    if (t <= -60.0f) return 0.0f;

    const float s = v + t;
    const float p = static_cast<float>(std::exp(0.23025850929940458 * static_cast<double>(s)));
    return static_cast<float>(static_cast<double>(p) / 0.6609193);
}

int VeskPAM::parameterRead(float sr) {
    float centreBarkL[kMaxPart];
    float widthBarkL[kMaxPart];
    float centreBarkS[kMaxPart];
    float widthBarkS[kMaxPart];

    BlockTables tables[2] = {
        {2048, kLongLines, 2048000.0f, numLinesL, &numPartL, centreBarkL, widthBarkL, quietThrL},
        {256, kShortLines, 256000.0f, numLinesS, &numPartS, centreBarkS, widthBarkS, quietThrS},
    };

    for (BlockTables& t : tables) {
        const float n = static_cast<float>(t.fftLength);
        // Bark value of line x: sr * x / N, all single precision.
        auto bark = [&](int x) { return Freq2Bark(sr * static_cast<float>(x) / n); };

        int start = 0;
        int p = 0;
        while (p < kMaxPart && start < t.lines) {
            int end = start;
            do {
                ++end;
            } while (static_cast<double>(bark(end) - bark(start)) < kPartitionBark && end < t.lines);
            t.numLines[p] = end - start;
            start = end;
            ++p;
        }
        *t.numPart = p;

        int a = 0;
        for (p = 0; p < *t.numPart; ++p) {
            const int b = a + t.numLines[p] - 1;
            t.centreBark[p] = 0.5f * (bark(a) + bark(b));

            const double srd = sr;
            const float fLo = static_cast<float>(srd * (a - 0.5) / t.fftLength);
            const float fHi = static_cast<float>(srd * (b + 0.5) / t.fftLength);
            t.widthBark[p] = Freq2Bark(fHi) - Freq2Bark(fLo);

            float quiet = 1e37f;
            for (int x = a; x <= b; ++x) {
                const float khz = static_cast<float>(x) * sr / t.thousandN;
                const float ath = ATHformula(khz * 1000.0f);
                const float y = ath / 2.0f + 20.0f;
                float q = static_cast<float>(std::pow(10.0, 0.1 * static_cast<double>(y)) / 32768.0);
                q = q * static_cast<float>(t.numLines[p]);
                if (quiet > q) quiet = q;
            }
            t.quietThr[p] = quiet;

            if (t.fftLength == 256) {
                const float c = t.centreBark[p];
                float snr = -8.25f;
                if (!(c < 13.0f))
                    snr = static_cast<float>(static_cast<double>(c - 24.0f) * -8.25 / -11.0 +
                                             static_cast<double>(c - 13.0f) * -4.5 / 11.0);
                snrNormS[p] = static_cast<float>(std::pow(10.0, static_cast<double>(snr) / 10.0));
            }
            a = b + 1;
        }
    }

    for (int i = 0; i < numPartL; ++i)
        for (int j = 0; j < numPartL; ++j) spreadL[i][j] = S3Func(centreBarkL[i] - centreBarkL[j]) * widthBarkL[j];
    for (int i = 0; i < numPartS; ++i)
        for (int j = 0; j < numPartS; ++j) spreadS[i][j] = S3Func(centreBarkS[i] - centreBarkS[j]) * widthBarkS[j];
    return 0;
}

namespace {

// First and last non-zero column of each row; an all-zero row gets
// (numPart, 0), an empty range.
void findSpreadRanges(float* const* spread, int* const* range, int numPart) {
    for (int i = 0; i < numPart; ++i) {
        int lo = 0;
        while (lo < numPart && spread[i][lo] == 0.0f) ++lo;
        int hi = numPart - 1;
        while (hi > 0 && spread[i][hi] == 0.0f) --hi;
        range[i][0] = lo;
        range[i][1] = hi;
    }
}

}  // namespace

int VeskPAM::PsymodelInit() {
    blockTypeOld[0] = 0;
    blockTypeOld[1] = 0;
    for (int c = 0; c < kChannels; ++c) {
        for (int b = 0; b < kMaxPart; ++b) prevThrL[c][b] = kStartLevel;
        for (int b = 0; b < kLongBandSlots; ++b) {
            enL[c][b] = kStartLevel;
            thmL[c][b] = kStartLevel;
        }
        for (int w = 0; w < kSubBlocks; ++w)
            for (int b = 0; b < kShortBandSlots; ++b) {
                enS[c][b][w] = kStartLevel;
                thmS[c][b][w] = kStartLevel;
            }
    }

    // Transform histories and the PEs start empty: the first call delivers
    // PE 0 and sees no previous spectrum. The long and short PEs are written
    // before they are read, but a channel a mono signal never uses would
    // otherwise keep them undefined in a saved state.
    for (int c = 0; c < kChannels; ++c) {
        for (int age = 0; age < 2; ++age) {
            for (int k = 0; k < kLongLines; ++k) {
                reHistL[c][age][k] = 0.0f;
                imHistL[c][age][k] = 0.0f;
                magHistL[c][age][k] = 0.0f;
            }
            for (int k = 0; k < kShortLines; ++k) {
                reHistS[c][age][k] = 0.0f;
                imHistS[c][age][k] = 0.0f;
                magHistS[c][age][k] = 0.0f;
            }
        }
        peOut[c] = 0.0f;
        peLong[c] = 0.0f;
        for (int w = 0; w < kSubBlocks; ++w) peShort[c][w] = 0.0f;
    }

    if (parameterRead(static_cast<float>(sampleRate)) != 0) return -1;

    findSpreadRanges(spreadL, spreadRangeL, numPartL);
    findSpreadRanges(spreadS, spreadRangeS, numPartS);

    for (int i = 0; i < numPartS; ++i)
        for (int j = spreadRangeS[i][0]; j <= spreadRangeS[i][1]; ++j) spreadS[i][j] = snrNormS[i] * spreadS[i][j];

    numSfbL = NumCBlong[srIndex];
    numSfbS = NumCBshort[srIndex];
    return 0;
}
