// VeskPAM: the psychoacoustic model (the structure of ISO 11172-3 model 2,
// one 2048-point long and eight 256-point short transforms per frame), with
// its results reported in AAC scalefactor bands.
#pragma once

#include <cstdint>
#include <vector>

class VeskFFT;

// What one PsychoAcousticModel call leaves for the next, copied out of a
// VeskPAM: every state array below that a call writes, in a fixed order, and
// the block types. The window is a setting, not part of it.
struct PamState {
    std::vector<float> values;
    int64_t blockTypeOld[2] = {0, 0};
};

// Lifecycle: the constructor validates the sampling rate (one of the 12 in
// SampleFreq; anything else throws std::invalid_argument naming the rate and
// the supported ones), then allocates every array, both FFT engines and the
// per-call scratch, and computes all rate-dependent tables. After that only
// PsychoAcousticModel and setFFTWinType change the object, and neither
// allocates. One thread at a time: a call is not reentrant.
//
// Each PsychoAcousticModel call analyses one frame of 2048 samples per
// channel and delivers results that describe the frame of the previous call:
// the perceptual entropy, the masking ratio of each long line (threshold over
// energy of its band, limited to [1e-6, 1]) and the block type (0 normal,
// 1 start, 2 short, 3 stop).
//
// The state below is public so that tools and tests can inspect it; only the
// model itself writes it. Shapes: "rows" members point to arrays of row
// pointers; [2] is the channel slot, [2][2] channel and age (0 = the previous
// frame or sub-block, 1 = the one before).
class VeskPAM {
public:
    static constexpr int kLongLines = 1024;
    static constexpr int kShortLines = 128;
    static constexpr int kSubBlocks = 8;
    static constexpr int kMaxPart = 72;
    static constexpr int kChannels = 2;

    explicit VeskPAM(int sampleRate);
    ~VeskPAM();
    VeskPAM(const VeskPAM&) = delete;
    VeskPAM& operator=(const VeskPAM&) = delete;

    // Fills fftWinL and fftWinS with window `type` (a WindowType code of
    // model/window_type.h: 0 Hann, 1 Hamming, 2 Blackman, 3 rectangular);
    // any other value leaves both windows unchanged.
    void setFFTWinType(int type);

    // 51 whatever the rate: the length of a WidthCBlong row, not numSfbL.
    long getNumSubBand() const;
    // Row srIndex of the static WidthCBlong table (51 entries, zero-padded).
    const long* getCBwidthTab() const;

    // The set-up's formulas, pure functions of their argument.
    float Freq2Bark(float f) const;
    float ATHformula(float f) const;
    float S3Func(float x) const;

    // samples: channel c's frame is samples[2048*c .. 2048*c + 2047].
    // pe[c], ratio[c][0 .. 1023] (at least the lines of the long bands in use)
    // and blockType[c] receive the previous frame's results. channels is 1 or
    // 2; anything else throws std::invalid_argument. Always returns 0.
    int PsychoAcousticModel(const float* samples, float* pe, float** ratio, long* blockType, int channels);

    // A copy of the state the next call starts from, and its return:
    // after restoreState(s) the following calls deliver exactly what they
    // delivered after the saveState that filled s, on this object or on
    // another one built for the same rate. The first save into an empty
    // PamState allocates; later ones and restoreState do not. A state of
    // another size throws std::invalid_argument.
    void saveState(PamState& state) const;
    void restoreState(const PamState& state);

    // ---- State, in the documented order ----
    float* energyL;        // [1024] long power spectrum
    float** energyS;       // rows 8 x [128]
    float* reHistL[2][2];  // each [1024]
    float* imHistL[2][2];
    float* magHistL[2][2];
    float* reHistS[2][2];  // each [128]
    float* imHistS[2][2];
    float* magHistS[2][2];
    float* unpredL;   // [1024]
    float** unpredS;  // rows 8 x [128]
    float peLong[2];
    float peShort[2][8];
    float peOut[2];    // PE chosen by a call, delivered by the next
    float* enOutL[2];  // each [51]
    float* thmOutL[2];
    float** enOutS[2];  // each rows 15 x [8]
    float** thmOutS[2];
    int* numLinesL;  // [72]
    int* numLinesS;  // [72]
    int numPartL;
    int numPartS;
    int** spreadRangeL;  // rows 72 x [2]: first, last non-zero column
    int** spreadRangeS;
    float** spreadL;     // rows 72 x [72]: [receiving][contributing]
    float** spreadS;     // rows 72 x [72], row i scaled by snrNormS[i]
    float* prevThrL[2];  // each [72]
    float* prevThrS[2];
    int64_t blockTypeOld[2];
    float* quietThrL;  // [72] threshold in quiet, as power
    float* quietThrS;
    float* snrNormS;  // [72]
    float* enL[2];    // each [51]
    float* thmL[2];
    float** enS[2];  // each rows 15 x [8], indexed [band][sub-block]
    float** thmS[2];
    int64_t* sfbWidthL;  // [51]
    int64_t* sfbWidthS;  // [15]
    uint8_t srIndex;
    int64_t numSfbL;
    int64_t numSfbS;
    int64_t sampleRate;
    float* fftWinL;  // [2048]
    float* fftWinS;  // [256]
    VeskFFT* fftL;   // 2048 points, owned
    VeskFFT* fftS;   // 256 points, owned

private:
    // Set-up, run once by the constructor (DeletePAM by the destructor).
    // Storage of every member array above (not the scratch, not the engines).
    void CreatePAM();
    void DeletePAM();
    int PsymodelInit();
    int parameterRead(float sr);

    // Per-call scratch, allocated once with the object (not by CreatePAM).
    float* longBuf;     // [4096] one long transform, split layout
    float* shortBuf;    // [8 x 512] eight short transforms
    float* partEnergy;  // [72] energy per partition
    float* partUnpred;  // [72] energy-weighted unpredictability
    float* partThr;     // [72] final threshold per partition
    // Short partitions of all eight sub-blocks, indexed [partition * 8 + sub-block].
    float* subPartEnergy;    // [72 x 8] energy
    float* subPartUnpred;    // [72 x 8] energy-weighted unpredictability
    float* subSpreadEnergy;  // [72 x 8] spread energy
    float* subSpreadUnpred;  // [72 x 8] spread weighted unpredictability

    // Steps of one channel's analysis, in call order; x is the channel's
    // 2048-sample frame.
    float deliverOutputs(int c, float* ratio);  // previous frame's PE and ratios
    static bool isSilentFrame(const float* x);
    void longTransform(const float* x);
    void shortTransforms(const float* x);
    void longUnpredictability(int c);
    void shortUnpredictability(int c);
    void longThresholds(int c);                        // partThr, prevThrL, peLong
    int64_t attackDecision(int c, bool silent) const;  // 1 = long blocks wanted
    void longBands(int c);                             // enL, thmL
    void shortAnalysis(int c);                         // peShort, enS, thmS
    // After the last channel: coupling, block types delivered and stored, peOut.
    void decideBlockTypes(int64_t* useLongBlock, long* blockType, int channels);
};
