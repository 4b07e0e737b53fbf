// The copy of the model's carried state out of and back into a VeskPAM: every
// array a call writes, visited in one order for both directions.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "model/sfb_tables.h"
#include "model/vesk_pam.h"

namespace {

// Flattens every array of carried model state into one run of floats and writes it back. Both
// directions go through the same visitor, once to add up the lengths and once to copy, so the
// order of visits is the whole layout. The run holds no names or offsets, and the two block types
// travel beside it in a field of their own.
constexpr int kLongBands = kLongBandSlots;
constexpr int kShortBands = kShortBandSlots;

// Calls f(array, length) for each state array of `pam` (a VeskPAM or a
// const one), always in the same order.
template <class Pam, class F>
void forEachStateArray(Pam& pam, F f) {
    constexpr int L = VeskPAM::kLongLines;
    constexpr int S = VeskPAM::kShortLines;
    constexpr int W = VeskPAM::kSubBlocks;
    // Adding, removing or moving a visit changes the meaning of values already saved; a mere move
    // leaves the total unchanged.
    f(pam.energyL, L);
    for (int w = 0; w < W; ++w) f(pam.energyS[w], S);
    for (int c = 0; c < VeskPAM::kChannels; ++c) {
        for (int age = 0; age < 2; ++age) {
            f(pam.reHistL[c][age], L);
            f(pam.imHistL[c][age], L);
            f(pam.magHistL[c][age], L);
            f(pam.reHistS[c][age], S);
            f(pam.imHistS[c][age], S);
            f(pam.magHistS[c][age], S);
        }
    }
    f(pam.unpredL, L);
    for (int w = 0; w < W; ++w) f(pam.unpredS[w], S);
    f(pam.peLong, VeskPAM::kChannels);
    // The rows of a two-dimensional array are contiguous, so one visit covers all channels.
    f(&pam.peShort[0][0], VeskPAM::kChannels * W);
    f(pam.peOut, VeskPAM::kChannels);
    for (int c = 0; c < VeskPAM::kChannels; ++c) {
        f(pam.enOutL[c], kLongBands);
        f(pam.thmOutL[c], kLongBands);
        f(pam.enL[c], kLongBands);
        f(pam.thmL[c], kLongBands);
        for (int b = 0; b < kShortBands; ++b) {
            f(pam.enOutS[c][b], W);
            f(pam.thmOutS[c][b], W);
            f(pam.enS[c][b], W);
            f(pam.thmS[c][b], W);
        }
        f(pam.prevThrL[c], VeskPAM::kMaxPart);
        f(pam.prevThrS[c], VeskPAM::kMaxPart);
    }
}

}  // namespace

void VeskPAM::saveState(PamState& state) const {
    size_t n = 0;
    forEachStateArray(*this, [&n](const float*, int length) { n += static_cast<size_t>(length); });
    state.values.resize(n);
    float* out = state.values.data();
    // The cursor is captured by reference, so each copy starts where the last one ended.
    forEachStateArray(*this, [&out](const float* a, int length) { out = std::copy(a, a + length, out); });
    state.blockTypeOld[0] = blockTypeOld[0];
    state.blockTypeOld[1] = blockTypeOld[1];
}

void VeskPAM::restoreState(const PamState& state) {
    size_t n = 0;
    forEachStateArray(*this, [&n](float*, int length) { n += static_cast<size_t>(length); });
    // Checked before the first write, so a mismatch throws with the model unchanged.
    if (state.values.size() != n)
        throw std::invalid_argument("model state of " + std::to_string(state.values.size()) +
                                    " values; this model's has " + std::to_string(n));
    const float* in = state.values.data();
    forEachStateArray(*this, [&in](float* a, int length) {
        std::copy(in, in + length, a);
        in += length;
    });
    blockTypeOld[0] = state.blockTypeOld[0];
    blockTypeOld[1] = state.blockTypeOld[1];
}
