// VeskPAM's lifecycle: rate validation, construction order, storage of every
// member array and of the per-call scratch, the model windows and accessors.
#include "model/vesk_pam.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "model/sfb_tables.h"
#include "model/vesk_fft.h"
#include "model/window_type.h"

namespace {

// Transform lengths in samples. A real transform of n points leaves n / 2 lines, so these pair
// with kLongLines (2048 / 2 = 1024) and kShortLines (256 / 2 = 128); a length can't change without
// its line count.
constexpr int kLongFFT = 2048;
constexpr int kShortFFT = 256;
constexpr int kLongBands = kLongBandSlots;
constexpr int kShortBands = kShortBandSlots;

// Allocates `rows` pointers, each to its own block of `cols` values, read as p[row][col]. The
// values stay undefined until something writes them. Free the result with deleteRows and the same
// row count.
template <class T>
T** newRows(int rows, int cols) {
    T** p = new T*[rows];
    for (int i = 0; i < rows; ++i) p[i] = new T[cols];
    return p;
}

// Frees what newRows made. The rows go first because their addresses are read out of p; a smaller
// count than at allocation would leak rows, a larger one would delete pointers that do not exist.
template <class T>
void deleteRows(T** p, int rows) {
    for (int i = 0; i < rows; ++i) delete[] p[i];
    delete[] p;
}

// Fills win[0 .. n-1] with window `type`. The angle is a single-precision
// running sum of the single-precision step (pi + pi) / n, with pi the float
// 3.1415927; each element is evaluated in double from that float angle and
// stored as float.
void fillModelWindow(float* win, int n, int type) {
    const float pi = 3.1415927f;
    const float step = (pi + pi) / static_cast<float>(n);
    // The float coefficients of Hamming and Blackman, widened.
    const double hamming0 = static_cast<double>(0.54f);
    const double hamming1 = static_cast<double>(0.46f);
    const double blackman0 = static_cast<double>(0.42f);
    const double blackman2 = static_cast<double>(0.08f);

    // The divisor of step is n, not n - 1, so the window is periodic: it starts at angle 0 (Hann:
    // 0.5 * (1 - 1) = 0), peaks at i = n / 2, element 1024 of the long window, and its last
    // element does not come back to the first one's value.
    float a = 0.0f;
    for (int i = 0; i < n; ++i) {
        const double ca = std::cos(static_cast<double>(a));
        switch (type) {
        case kWindowHann: win[i] = static_cast<float>(0.5 * (1.0 - ca)); break;
        case kWindowHamming: win[i] = static_cast<float>(hamming0 - hamming1 * ca); break;
        case kWindowBlackman:
            // At angle 0 the terms give -0.5 + 0.42 + 0.08, about 0; at pi they give 0.5 + 0.42 +
            // 0.08, about 1.
            win[i] = static_cast<float>(-0.5 * ca + blackman0 + blackman2 * std::cos(static_cast<double>(a + a)));
            break;
        default: win[i] = 1.0f; break;
        }
        // Accumulated rather than computed as i * step: the two round differently, so the other
        // form would change low bits of the window and of what is computed from it.
        a = a + step;
    }
}

}  // namespace

// The order of the steps matters: CreatePAM must run before the loops that fill its arrays, and
// srIndex must be found before the band widths are copied from its row.
VeskPAM::VeskPAM(int rate)
    : fftL(nullptr),
      fftS(nullptr),
      longBuf(nullptr),
      shortBuf(nullptr),
      partEnergy(nullptr),
      partUnpred(nullptr),
      partThr(nullptr),
      subPartEnergy(nullptr),
      subPartUnpred(nullptr),
      subSpreadEnergy(nullptr),
      subSpreadUnpred(nullptr) {
    // Checked before the first allocation, so a refused rate leaves nothing to free; the
    // destructor does not run for an object whose constructor threw.
    if (sample_rate_row(rate) < 0) throw std::invalid_argument("VeskPAM: " + unsupported_rate_text(rate));

    sampleRate = rate;
    CreatePAM();

    // Two floats per point: 2 * 2048 = 4096 for the long transform, and 8 * 2 * 256 = 4096 for the
    // short ones, 512 for each sub-block.
    longBuf = new float[2 * kLongFFT];
    shortBuf = new float[kSubBlocks * 2 * kShortFFT];
    partEnergy = new float[kMaxPart];
    partUnpred = new float[kMaxPart];
    partThr = new float[kMaxPart];
    subPartEnergy = new float[kMaxPart * kSubBlocks];
    subPartUnpred = new float[kMaxPart * kSubBlocks];
    subSpreadEnergy = new float[kMaxPart * kSubBlocks];
    subSpreadUnpred = new float[kMaxPart * kSubBlocks];

    // The rate has passed the check above, so the search ends on its row. The row is kept because
    // getCBwidthTab uses it later.
    srIndex = 0;
    while (srIndex < kNumSampleRates && SampleFreq[srIndex] != sampleRate) ++srIndex;

    // Plain new leaves floats undefined; 1 gives the first call a defined previous threshold in
    // every short partition.
    for (int c = 0; c < kChannels; ++c)
        for (int b = 0; b < kMaxPart; ++b) prevThrS[c][b] = 1.0f;

    // The object's own copies of the rate's rows, converted to int64_t. All slots are copied,
    // including the zeros behind the bands in use.
    for (int i = 0; i < kLongBands; ++i) sfbWidthL[i] = WidthCBlong[srIndex][i];
    for (int i = 0; i < kShortBands; ++i) sfbWidthS[i] = WidthCBshort[srIndex][i];

    fftL = new VeskFFT(kLongFFT);
    fftS = new VeskFFT(kShortFFT);

    // Writes into fftWinL and fftWinS, so it has to follow CreatePAM. Hann stays in force until a
    // caller chooses another window.
    setFFTWinType(kWindowHann);
    PsymodelInit();
}

VeskPAM::~VeskPAM() {
    if (fftL) delete fftL;
    if (fftS) delete fftS;
    delete[] longBuf;
    delete[] shortBuf;
    delete[] partEnergy;
    delete[] partUnpred;
    delete[] partThr;
    delete[] subPartEnergy;
    delete[] subPartUnpred;
    delete[] subSpreadEnergy;
    delete[] subSpreadUnpred;
    DeletePAM();
}

// Allocates only and sets no values. Each array here has its counterpart in DeletePAM with the
// same row count, so one added here must be added there too.
void VeskPAM::CreatePAM() {
    energyL = new float[kLongLines];
    energyS = newRows<float>(kSubBlocks, kShortLines);
    for (int c = 0; c < kChannels; ++c)
        for (int age = 0; age < 2; ++age) reHistL[c][age] = new float[kLongLines];
    for (int c = 0; c < kChannels; ++c)
        for (int age = 0; age < 2; ++age) imHistL[c][age] = new float[kLongLines];
    for (int c = 0; c < kChannels; ++c)
        for (int age = 0; age < 2; ++age) magHistL[c][age] = new float[kLongLines];
    for (int c = 0; c < kChannels; ++c)
        for (int age = 0; age < 2; ++age) reHistS[c][age] = new float[kShortLines];
    for (int c = 0; c < kChannels; ++c)
        for (int age = 0; age < 2; ++age) imHistS[c][age] = new float[kShortLines];
    for (int c = 0; c < kChannels; ++c)
        for (int age = 0; age < 2; ++age) magHistS[c][age] = new float[kShortLines];
    unpredL = new float[kLongLines];
    unpredS = newRows<float>(kSubBlocks, kShortLines);
    for (int c = 0; c < kChannels; ++c) enOutL[c] = new float[kLongBands];
    for (int c = 0; c < kChannels; ++c) thmOutL[c] = new float[kLongBands];
    // Rows are bands and columns are sub-blocks (15 x 8), the other way round from energyS, whose
    // rows are the sub-blocks.
    for (int c = 0; c < kChannels; ++c) enOutS[c] = newRows<float>(kShortBands, kSubBlocks);
    for (int c = 0; c < kChannels; ++c) thmOutS[c] = newRows<float>(kShortBands, kSubBlocks);
    numLinesL = new int[kMaxPart];
    numLinesS = new int[kMaxPart];
    spreadRangeL = newRows<int>(kMaxPart, 2);
    spreadRangeS = newRows<int>(kMaxPart, 2);
    spreadL = newRows<float>(kMaxPart, kMaxPart);
    spreadS = newRows<float>(kMaxPart, kMaxPart);
    for (int c = 0; c < kChannels; ++c) prevThrL[c] = new float[kMaxPart];
    for (int c = 0; c < kChannels; ++c) prevThrS[c] = new float[kMaxPart];
    quietThrL = new float[kMaxPart];
    quietThrS = new float[kMaxPart];
    snrNormS = new float[kMaxPart];
    for (int c = 0; c < kChannels; ++c) enL[c] = new float[kLongBands];
    for (int c = 0; c < kChannels; ++c) thmL[c] = new float[kLongBands];
    for (int c = 0; c < kChannels; ++c) enS[c] = newRows<float>(kShortBands, kSubBlocks);
    for (int c = 0; c < kChannels; ++c) thmS[c] = newRows<float>(kShortBands, kSubBlocks);
    sfbWidthL = new int64_t[kLongBands];
    sfbWidthS = new int64_t[kShortBands];
    fftWinL = new float[kLongFFT];
    fftWinS = new float[kShortFFT];
}

// Leaves the pointers as they are instead of nulling them, so a second call would free the same
// memory twice.
void VeskPAM::DeletePAM() {
    delete[] energyL;
    deleteRows(energyS, kSubBlocks);
    for (int c = 0; c < kChannels; ++c)
        for (int age = 0; age < 2; ++age) delete[] reHistL[c][age];
    for (int c = 0; c < kChannels; ++c)
        for (int age = 0; age < 2; ++age) delete[] imHistL[c][age];
    for (int c = 0; c < kChannels; ++c)
        for (int age = 0; age < 2; ++age) delete[] magHistL[c][age];
    for (int c = 0; c < kChannels; ++c)
        for (int age = 0; age < 2; ++age) delete[] reHistS[c][age];
    for (int c = 0; c < kChannels; ++c)
        for (int age = 0; age < 2; ++age) delete[] imHistS[c][age];
    for (int c = 0; c < kChannels; ++c)
        for (int age = 0; age < 2; ++age) delete[] magHistS[c][age];
    delete[] unpredL;
    deleteRows(unpredS, kSubBlocks);
    for (int c = 0; c < kChannels; ++c) delete[] enOutL[c];
    for (int c = 0; c < kChannels; ++c) delete[] thmOutL[c];
    for (int c = 0; c < kChannels; ++c) deleteRows(enOutS[c], kShortBands);
    for (int c = 0; c < kChannels; ++c) deleteRows(thmOutS[c], kShortBands);
    delete[] numLinesL;
    delete[] numLinesS;
    deleteRows(spreadRangeL, kMaxPart);
    deleteRows(spreadRangeS, kMaxPart);
    deleteRows(spreadL, kMaxPart);
    deleteRows(spreadS, kMaxPart);
    for (int c = 0; c < kChannels; ++c) delete[] prevThrL[c];
    for (int c = 0; c < kChannels; ++c) delete[] prevThrS[c];
    delete[] quietThrL;
    delete[] quietThrS;
    delete[] snrNormS;
    for (int c = 0; c < kChannels; ++c) delete[] enL[c];
    for (int c = 0; c < kChannels; ++c) delete[] thmL[c];
    for (int c = 0; c < kChannels; ++c) deleteRows(enS[c], kShortBands);
    for (int c = 0; c < kChannels; ++c) deleteRows(thmS[c], kShortBands);
    delete[] sfbWidthL;
    delete[] sfbWidthS;
    delete[] fftWinL;
    delete[] fftWinS;
}

// Refills both windows in place, so the long and short transforms always share one window type.
void VeskPAM::setFFTWinType(int type) {
    if (!is_window_type(type)) return;
    fillModelWindow(fftWinL, kLongFFT, type);
    fillModelWindow(fftWinS, kShortFFT, type);
}

long VeskPAM::getNumSubBand() const { return kLongBandSlots; }

// Points into the static table, not into this object: the caller must not free it.
const long* VeskPAM::getCBwidthTab() const { return WidthCBlong[srIndex]; }
