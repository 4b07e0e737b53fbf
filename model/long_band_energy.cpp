// The long path's first steps (window, transform, power spectrum) and the
// band rule's energy sums, on caller-owned storage.
#include "model/long_band_energy.h"

#include <cstdint>

#include "model/pam_rules.h"
#include "model/vesk_fft.h"
#include "model/vesk_pam.h"

namespace {

constexpr int kFrame = 2048;

}  // namespace

LongEnergyScratch::LongEnergyScratch()
    : fft_(std::make_unique<VeskFFT>(kFrame)), buf_(2 * kFrame), power_(VeskPAM::kLongLines) {}

LongEnergyScratch::~LongEnergyScratch() = default;

void long_band_energy(const VeskPAM& model, const float* x, LongEnergyScratch& scratch, float* energy) {
    float* buf = scratch.buf_.data();
    float* power = scratch.power_.data();
    // As VeskPAM::longTransform: windowed real part, zero imaginary part.
    pam::applyWindow<kFrame>(x, model.fftWinL, buf);
    // The transform's line powers, bit for bit powerSpectrum's of its lines.
    scratch.fft_->PowerOfReal(buf, power);
    // As pam::bandRule's sums: bands laid end to end from line 0, each
    // summed in line order.
    int line = 0;
    for (int64_t sfb = 0; sfb < model.numSfbL; ++sfb) {
        const int end = line + static_cast<int>(model.sfbWidthL[sfb]);
        float sum = 0.0f;
        for (int i = line; i < end; ++i) sum = sum + power[i];
        energy[sfb] = sum;
        line = end;
    }
}
