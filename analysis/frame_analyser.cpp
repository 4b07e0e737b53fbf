// The per-frame model call and the alignment of its delayed outputs: call k + 1
// delivers frame k's PE, block type, band energies, thresholds and ratios.
#include "analysis/frame_analyser.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "model/vesk_pam.h"
#include "model/window_type.h"

namespace {

void validate(const AnalysisSettings& s) {
    if (s.channels != 1 && s.channels != 2)
        throw std::invalid_argument(std::to_string(s.channels) + " channels; the model analyses 1 or 2");
    if (s.hop < 1 || s.hop > kMaxHop)
        throw std::invalid_argument("hop of " + std::to_string(s.hop) + " samples; it must be 1 to 2048");
    if (!is_window_type(s.windowType))
        throw std::invalid_argument("window type " + std::to_string(s.windowType) +
                                    "; it must be 0 (Hann) to 3 (rectangular)");
}

}  // namespace

FrameAnalyser::FrameAnalyser(const AnalysisSettings& settings)
    : settings_(settings), bands_(long_band_table(settings.sampleRate)) {
    validate(settings_);
    const size_t nb = bands_.size();
    frame_.assign(VeskPAM::kChannels * kFrameLength, 0.0f);
    zeros_.assign(VeskPAM::kChannels * kFrameLength, 0.0f);
    lineRatio_.assign(VeskPAM::kChannels * VeskPAM::kLongLines, 0.0f);
    bandStore_.assign(3 * VeskPAM::kChannels * nb, 0.0f);

    result_.channels = settings_.channels;
    result_.bands = static_cast<int>(nb);
    for (int c = 0; c < VeskPAM::kChannels; ++c) {
        result_.energy[c] = bandColumn(kEnergy, c);
        result_.threshold[c] = bandColumn(kThreshold, c);
        result_.ratio[c] = bandColumn(kRatio, c);
    }
    reset();
}

FrameAnalyser::~FrameAnalyser() = default;

float* FrameAnalyser::bandColumn(BandKind kind, int channel) {
    return &bandStore_[(kind * VeskPAM::kChannels + channel) * bands_.size()];
}

void FrameAnalyser::reset() {
    model_ = std::make_unique<VeskPAM>(settings_.sampleRate);
    model_->setFFTWinType(settings_.windowType);
    calls_ = 0;
    stale_ = false;
    replaced_ = ReplacedSamples{};
}

void FrameAnalyser::set_window_type(int windowType) {
    AnalysisSettings s = settings_;
    s.windowType = windowType;
    validate(s);
    settings_ = s;
    model_->setFFTWinType(windowType);
}

void FrameAnalyser::save(AnalyserState& state) const {
    model_->saveState(state.model);
    state.calls = calls_;
    state.stale = stale_;
    state.replaced = replaced_;
}

void FrameAnalyser::restore(const AnalyserState& state) {
    model_->restoreState(state.model);
    calls_ = state.calls;
    stale_ = state.stale;
    replaced_ = state.replaced;
}

const FrameResult* FrameAnalyser::analyse(const float* const* frame) {
    if (stale_) reset();
    // The samples this frame is the first to hold: all of frame 0's, the last
    // hop of every later one's (the rest the previous frame held).
    const int fresh = calls_ == 0 ? 0 : kFrameLength - settings_.hop;
    const int64_t start = calls_ * settings_.hop;
    for (int c = 0; c < settings_.channels; ++c) {
        const float* in = frame[c];
        float* out = &frame_[c * kFrameLength];
        for (int i = 0; i < kFrameLength; ++i) out[i] = model_sample(in[i]);
        for (int i = fresh; i < kFrameLength; ++i) {
            if (model_takes(in[i])) continue;
            ++replaced_.count;
            if (replaced_.first < 0 || start + i < replaced_.first) replaced_.first = start + i;
        }
    }
    return call(frame_.data());
}

const FrameResult* FrameAnalyser::flush() {
    if (calls_ == 0) return nullptr;
    const FrameResult* last = call(zeros_.data());
    // The flush ends the signal: whatever comes next is a new one.
    stale_ = true;
    return last;
}

const FrameResult* FrameAnalyser::call(const float* samples) {
    float* ratio[VeskPAM::kChannels] = {&lineRatio_[0], &lineRatio_[VeskPAM::kLongLines]};
    model_->PsychoAcousticModel(samples, result_.pe, ratio, result_.blockType, settings_.channels);
    const int64_t k = calls_++;
    if (k == 0) return nullptr;

    // The model keeps the previous call's bands in enOutL / thmOutL; its line
    // ratios are constant over each band, so a band's first line stands for it.
    const int nb = result_.bands;
    for (int c = 0; c < settings_.channels; ++c) {
        std::copy(model_->enOutL[c], model_->enOutL[c] + nb, bandColumn(kEnergy, c));
        std::copy(model_->thmOutL[c], model_->thmOutL[c] + nb, bandColumn(kThreshold, c));
        float* bandRatio = bandColumn(kRatio, c);
        for (int b = 0; b < nb; ++b) bandRatio[b] = ratio[c][bands_[b].firstLine];
    }
    result_.index = k - 1;
    result_.startSample = result_.index * settings_.hop;
    result_.startTime = static_cast<double>(result_.startSample) / settings_.sampleRate;
    return &result_;
}
