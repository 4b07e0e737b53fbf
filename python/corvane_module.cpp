// The Python module corvane: the analysis core over numpy arrays, a whole
// signal at once (analyse) or a stream in blocks (Analyser). The core runs
// with the GIL released; results are numpy arrays that own their memory.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "analysis/band_table.h"
#include "analysis/signal_framer.h"
#include "corvane_version.h"
#include "model/sfb_tables.h"
#include "model/window_type.h"

namespace py = pybind11;

namespace {

int window_type(const std::string& name) {
    const int type = window_type_of(name.c_str());
    if (type < 0) throw py::value_error("window '" + name + "': the window is " + kWindowOptionList);
    return type;
}

// A std::vector handed to numpy without a copy: the array's base owns it.
template <class T>
py::array_t<T> to_array(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule base(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>(shape, owned->data(), base);
}

// The band table of a rate as arrays, one entry per long band.
struct BandTable {
    int rate;
    py::array_t<int32_t> firstLine, lastLine;
    py::array_t<double> lowHz, highHz;
};

BandTable make_band_table(int rate, const std::vector<BandEdges>& bands) {
    std::vector<int32_t> first, last;
    std::vector<double> low, high;
    for (const BandEdges& b : bands) {
        first.push_back(b.firstLine);
        last.push_back(b.lastLine);
        low.push_back(b.lowHz);
        high.push_back(b.highHz);
    }
    const py::ssize_t n = static_cast<py::ssize_t>(bands.size());
    return {rate, to_array(std::move(first), {n}), to_array(std::move(last), {n}), to_array(std::move(low), {n}),
            to_array(std::move(high), {n})};
}

// What one call hands back: the frames completed, each channel's results.
struct Analysis {
    py::array frame, timeS, blockType, pe, energy, threshold;
    int rate, hop, channels;
    std::string window;
    py::object bands;
    int64_t frames;
    int64_t replaced, replacedFirst;
};

// The core's results gathered without the GIL: one entry per frame and
// channel, in the layouts of Analysis's arrays.
class Collector {
public:
    Collector(int channels, int bands) : channels_(channels), bands_(bands) {}

    void reserve(size_t frames) {
        const size_t cells = frames * static_cast<size_t>(channels_);
        frame_.reserve(frames);
        time_.reserve(frames);
        block_.reserve(cells);
        pe_.reserve(cells);
        energy_.reserve(cells * static_cast<size_t>(bands_));
        threshold_.reserve(cells * static_cast<size_t>(bands_));
    }

    void add(const FrameResult& r) {
        frame_.push_back(r.index);
        time_.push_back(r.startTime);
        for (int c = 0; c < channels_; ++c) {
            block_.push_back(static_cast<int8_t>(r.blockType[c]));
            pe_.push_back(r.pe[c]);
            energy_.insert(energy_.end(), r.energy[c], r.energy[c] + bands_);
            threshold_.insert(threshold_.end(), r.threshold[c], r.threshold[c] + bands_);
        }
    }

    // Needs the GIL. The collector is empty afterwards.
    Analysis take(const AnalysisSettings& s, const py::object& bands, const ReplacedSamples& replaced) {
        const py::ssize_t n = static_cast<py::ssize_t>(frame_.size()), ch = channels_, nb = bands_;
        Analysis a;
        a.frames = n;
        a.frame = to_array(std::exchange(frame_, {}), {n});
        a.timeS = to_array(std::exchange(time_, {}), {n});
        a.blockType = to_array(std::exchange(block_, {}), {n, ch});
        a.pe = to_array(std::exchange(pe_, {}), {n, ch});
        a.energy = to_array(std::exchange(energy_, {}), {n, ch, nb});
        a.threshold = to_array(std::exchange(threshold_, {}), {n, ch, nb});
        a.rate = s.sampleRate;
        a.hop = s.hop;
        a.channels = s.channels;
        a.window = kWindowNames[s.windowType].option;
        a.bands = bands;
        a.replaced = replaced.count;
        a.replacedFirst = replaced.first;
        return a;
    }

private:
    int channels_, bands_;
    std::vector<int64_t> frame_;
    std::vector<double> time_;
    std::vector<int8_t> block_;
    std::vector<float> pe_, energy_, threshold_;
};

// Samples as they lie in a numpy array: any dtype we take, any strides.
struct SampleView {
    enum Kind { kFloat32, kFloat64, kInt16, kInt32 };
    Kind kind;
    const char* data;
    py::ssize_t frames, channels;
    py::ssize_t frameStride, channelStride;  // bytes
};

constexpr const char* kDtypeHelp =
    ": give float32 or float64 samples in [-1, 1], or int16 or int32 (scaled by 2**-15 or 2**-31, as "
    "libsndfile reads 16- and 32-bit files); scale other integers to float yourself, e.g. "
    "x / 2.0**(bits - 1)";

// Takes what numpy.asarray makes of `given`, checks its dtype and shape
// (TypeError) and returns the view; `keep` holds the array the view points
// into (a native-byte-order copy when needed).
SampleView view_samples(const py::object& given, py::array& keep) {
    py::array samples = py::module_::import("numpy").attr("asarray")(given);
    py::dtype dt = samples.dtype();
    const char kind = dt.kind();
    const py::ssize_t size = dt.itemsize();
    SampleView v{};
    if (kind == 'f' && size == 4)
        v.kind = SampleView::kFloat32;
    else if (kind == 'f' && size == 8)
        v.kind = SampleView::kFloat64;
    else if (kind == 'i' && size == 2)
        v.kind = SampleView::kInt16;
    else if (kind == 'i' && size == 4)
        v.kind = SampleView::kInt32;
    else
        throw py::type_error("samples of dtype " + py::str(dt).cast<std::string>() + kDtypeHelp);
    if (!dt.attr("isnative").cast<bool>()) samples = samples.attr("astype")(dt.attr("newbyteorder")("="));

    if (samples.ndim() == 1) {
        v.frames = samples.shape(0);
        v.channels = 1;
        v.frameStride = samples.strides(0);
        v.channelStride = 0;
    } else if (samples.ndim() == 2) {
        v.frames = samples.shape(0);
        v.channels = samples.shape(1);
        v.frameStride = samples.strides(0);
        v.channelStride = samples.strides(1);
    } else {
        throw py::type_error("samples of shape " + py::str(py::tuple(samples.attr("shape"))).cast<std::string>() +
                             ": give an array of shape (n,) for mono or (n, channels), one column per "
                             "channel");
    }
    keep = samples;
    v.data = static_cast<const char*>(samples.data());
    return v;
}

template <class T>
T load(const char* p) {
    T x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

// Pushes every sample of the view into the framer. Float32 laid out as
// libsndfile delivers (interleaved, contiguous) goes in as it is; anything
// else is converted in chunks: float64 rounded to float, integers scaled by
// a power of two exactly as libsndfile scales them. Runs without the GIL.
void push_view(SignalFramer& framer, const SampleView& v, const SignalFramer::Sink& sink) {
    const py::ssize_t ch = v.channels;
    if (v.kind == SampleView::kFloat32 && v.frameStride == static_cast<py::ssize_t>(ch * sizeof(float)) &&
        (ch == 1 || v.channelStride == static_cast<py::ssize_t>(sizeof(float)))) {
        framer.push_interleaved(reinterpret_cast<const float*>(v.data), static_cast<size_t>(v.frames), sink);
        return;
    }
    constexpr py::ssize_t kChunk = 8192;
    std::vector<float> chunk(static_cast<size_t>(kChunk * ch));
    for (py::ssize_t at = 0; at < v.frames; at += kChunk) {
        const py::ssize_t n = std::min(kChunk, v.frames - at);
        float* out = chunk.data();
        for (py::ssize_t i = 0; i < n; ++i) {
            const char* row = v.data + (at + i) * v.frameStride;
            for (py::ssize_t c = 0; c < ch; ++c) {
                const char* p = row + c * v.channelStride;
                switch (v.kind) {
                case SampleView::kFloat32: *out++ = load<float>(p); break;
                case SampleView::kFloat64: *out++ = static_cast<float>(load<double>(p)); break;
                case SampleView::kInt16: *out++ = static_cast<float>(load<int16_t>(p)) * (1.0f / 0x8000); break;
                case SampleView::kInt32:
                    *out++ = static_cast<float>(load<int32_t>(p)) * static_cast<float>(1.0 / 0x80000000u);
                    break;
                }
            }
        }
        framer.push_interleaved(chunk.data(), static_cast<size_t>(n), sink);
    }
}

AnalysisSettings settings_of(int rate, py::ssize_t channels, int hop, const std::string& window) {
    AnalysisSettings s;
    s.sampleRate = rate;
    s.channels = static_cast<int>(std::min<py::ssize_t>(channels, INT_MAX));  // the core checks it
    s.hop = hop;
    s.windowType = window_type(window);
    return s;
}

Analysis analyse(const py::object& samples, int rate, int hop, const std::string& window) {
    py::array keep;
    const SampleView v = view_samples(samples, keep);
    const AnalysisSettings settings = settings_of(rate, v.channels, hop, window);
    std::unique_ptr<SignalFramer> framer;
    std::unique_ptr<Collector> out;
    {
        // The model's set-up too runs without the GIL; a refusal of the
        // settings (std::invalid_argument) becomes ValueError once it is back.
        py::gil_scoped_release unlocked;
        framer = std::make_unique<SignalFramer>(settings);
        out = std::make_unique<Collector>(settings.channels, static_cast<int>(framer->bands().size()));
        out->reserve(static_cast<size_t>((v.frames + settings.hop - 1) / settings.hop));
        const SignalFramer::Sink sink = [&out](const FrameResult& r) { out->add(r); };
        push_view(*framer, v, sink);
        framer->finish(sink);
    }
    return out->take(framer->settings(), py::cast(make_band_table(rate, framer->bands())), framer->replaced());
}

// A stream: one framer kept between calls, so memory stays one frame per
// channel plus the frames of the current call. Calls from several threads
// take turns at the framer; each returns the frames its own block completed.
class Analyser {
public:
    Analyser(int rate, py::ssize_t channels, int hop, const std::string& window)
        : framer_(settings_of(rate, channels, hop, window)), bands_(py::cast(make_band_table(rate, framer_.bands()))) {}

    const AnalysisSettings& settings() const { return framer_.settings(); }
    const py::object& bands() const { return bands_; }

    Analysis push(const py::object& block) {
        py::array keep;
        const SampleView v = view_samples(block, keep);
        if (v.channels != settings().channels)
            throw py::value_error("a block of " + std::to_string(v.channels) + " channel" +
                                  (v.channels == 1 ? "" : "s") + "; this Analyser takes " +
                                  std::to_string(settings().channels));
        return run([&](const SignalFramer::Sink& sink) { push_view(framer_, v, sink); });
    }

    Analysis flush() {
        return run([&](const SignalFramer::Sink& sink) { framer_.finish(sink); }, true);
    }

private:
    // Each call gathers its own frames, so that concurrent calls cannot
    // hand out each other's.
    template <class Step>
    Analysis run(Step step, bool ends = false) {
        Collector out(settings().channels, static_cast<int>(framer_.bands().size()));
        ReplacedSamples replaced;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> turn(mutex_);
            step([&out](const FrameResult& r) { out.add(r); });
            // After a flush the core keeps the ended stream's count until the
            // new stream's first frame (its first 2048 samples) is analysed.
            if (!ended_ || framer_.samples_pushed() >= kFrameLength) {
                replaced = framer_.replaced();
                ended_ = false;
            }
            ended_ = ended_ || ends;
        }
        return out.take(settings(), bands_, replaced);
    }

    SignalFramer framer_;
    py::object bands_;
    std::mutex mutex_;
    bool ended_ = false;  // flushed, and the next stream's first frame not yet analysed
};

std::string analysis_repr(const Analysis& a) {
    return "<corvane.Analysis: " + std::to_string(a.frames) + " frames, " + std::to_string(a.channels) +
           (a.channels == 1 ? " channel, " : " channels, ") + std::to_string(a.rate) + " Hz, hop " +
           std::to_string(a.hop) + ", " + a.window + ">";
}

}  // namespace

PYBIND11_MODULE(corvane, m) {
    m.doc() = R"(Corvane's psychoacoustic model over numpy arrays.

The model follows the structure of ISO/IEC 11172-3 psychoacoustic model 2
and reports in the long scalefactor bands of ISO/IEC 13818-7 (AAC). Frame k
covers samples k * hop .. k * hop + 2047 of each channel, zero-padded past the
end of the signal; there is a frame for every start below the signal's
length. The values are the model's own single-precision floats, the same
that corvane-analyse prints.

    import soundfile, corvane
    x, rate = soundfile.read("take1.flac", dtype="float32")
    a = corvane.analyse(x, rate)
    smr_db = 10 * numpy.log10(a.energy / a.threshold)

analyse() takes a whole signal; Analyser takes a stream in blocks. Both
release the GIL while the model runs, so threads analysing different signals
run in parallel.)";

    py::class_<BandTable>(m, "BandTable", R"(The long scalefactor bands at one sampling rate.

Band b covers lines first_line[b] .. last_line[b] of the model's 2048-point
transform (line j lies at j * rate / 2048 Hz) and spans low_hz[b] up to
high_hz[b]; the bands tile 0 .. rate / 2 without gap.)")
        .def_readonly("rate", &BandTable::rate, "Sampling rate in Hz.")
        .def_readonly("first_line", &BandTable::firstLine, "First transform line of each band (int32).")
        .def_readonly("last_line", &BandTable::lastLine, "Last transform line of each band (int32).")
        .def_readonly("low_hz", &BandTable::lowHz, "Lower edge of each band in Hz (float64).")
        .def_readonly("high_hz", &BandTable::highHz, "Upper edge of each band in Hz (float64).")
        .def("__len__", [](const BandTable& t) { return t.firstLine.size(); })
        .def("__repr__", [](const BandTable& t) {
            return "<corvane.BandTable: " + std::to_string(t.firstLine.size()) + " bands at " + std::to_string(t.rate) +
                   " Hz>";
        });

    py::class_<Analysis>(m, "Analysis", R"(The model's view of a run of frames.

Arrays, one entry per frame (and channel, and band):
  frame       int64 (frames,): the frame's index k from the start of the signal
  time_s      float64 (frames,): the frame's start, k * hop / rate seconds
  block_type  int8 (frames, channels): 0 normal (long), 1 start, 2 short, 3 stop
  pe          float32 (frames, channels): perceptual entropy in bits (for a
              short frame the sum over its eight short blocks)
  energy      float32 (frames, channels, bands): each long band's energy, the
              sum of its line powers in the 2048-point transform of the
              windowed frame, samples in [-1, 1]
  threshold   float32 (frames, channels, bands): each band's masking
              threshold, in the same power units
and the settings: rate, hop, window, channels, and bands (a BandTable).

Samples the model cannot take (NaN, infinities, magnitude 2**31 or more)
are analysed as 0, as corvane-analyse does: replaced counts them, each
sample of each channel once, and replaced_first is the index of the
earliest (-1 for none). From analyse() they are the whole signal's; from an
Analyser those of the stream's frames analysed so far.)")
        .def_readonly("frame", &Analysis::frame)
        .def_readonly("time_s", &Analysis::timeS)
        .def_readonly("block_type", &Analysis::blockType)
        .def_readonly("pe", &Analysis::pe)
        .def_readonly("energy", &Analysis::energy)
        .def_readonly("threshold", &Analysis::threshold)
        .def_readonly("rate", &Analysis::rate, "Sampling rate in Hz.")
        .def_readonly("hop", &Analysis::hop, "Samples between frame starts.")
        .def_readonly("channels", &Analysis::channels, "1 or 2.")
        .def_readonly("window", &Analysis::window, "'hann', 'hamming', 'blackman' or 'rectangular'.")
        .def_readonly("bands", &Analysis::bands, "The BandTable of the rate.")
        .def_readonly("replaced", &Analysis::replaced, "Samples analysed as 0 because the model cannot take them.")
        .def_readonly("replaced_first", &Analysis::replacedFirst,
                      "Index (per channel) of the earliest replaced sample, -1 for none.")
        .def(
            "__len__", [](const Analysis& a) { return a.frames; }, "The number of frames.")
        .def("__repr__", &analysis_repr);

    m.def("analyse", &analyse, py::arg("samples"), py::arg("rate"), py::arg("hop") = 1024, py::arg("window") = "hann",
          R"(Runs the model over a whole signal and returns an Analysis.

samples: an array of shape (n,) for mono or (n, channels) for 1 or 2
    channels (python-soundfile's layout), any memory order or stride.
    float32 is taken as it is and float64 rounded to float32, both meant in
    [-1, 1]; int16 and int32 are scaled by 2**-15 and 2**-31, as libsndfile
    reads 16- and 32-bit files. Other dtypes raise TypeError.
rate: one of RATES, in Hz.
hop: samples between frame starts, 1 to 2048.
window: 'hann', 'hamming', 'blackman' or 'rectangular'.

An empty signal gives zero frames. Samples the model cannot take (NaN,
infinities, magnitude 2**31 or more) are analysed as 0 and counted in the
result's replaced. A rate outside RATES, more than 2 channels, a hop out of
range or an unknown window raise ValueError.)");

    py::class_<Analyser>(m, "Analyser", R"(The model over a stream pushed in blocks of any size.

Memory stays bounded whatever the stream's length: one frame per channel
plus the results of the current call. push() returns the frames completed so
far, flush() the rest; after flush() the next push() starts a new signal at
frame 0. The frames and their values are those analyse() gives for the whole
stream at once. Calls from several threads take turns.)")
        .def(py::init<int, py::ssize_t, int, const std::string&>(), py::arg("rate"), py::arg("channels") = 1,
             py::arg("hop") = 1024, py::arg("window") = "hann",
             R"(Sets up the model for a stream: rate one of RATES, channels 1 or 2, hop 1 to
2048, window 'hann', 'hamming', 'blackman' or 'rectangular' (ValueError
otherwise).)")
        .def("push", &Analyser::push, py::arg("block"),
             R"(Appends a block of samples and returns an Analysis of the frames it completed.

block: shape (n,) or (n, 1) for a mono stream, (n, 2) for a stereo one, of
    the dtypes analyse() takes. A block with another channel count raises
    ValueError; a frame's result comes one frame late, so the first blocks
    may complete none.)")
        .def("flush", &Analyser::flush,
             "Ends the stream: returns an Analysis of the frames still open, zero-padded past\n"
             "the end. The Analyser is then ready for a new stream.")
        .def_property_readonly("rate", [](const Analyser& a) { return a.settings().sampleRate; })
        .def_property_readonly("channels", [](const Analyser& a) { return a.settings().channels; })
        .def_property_readonly("hop", [](const Analyser& a) { return a.settings().hop; })
        .def_property_readonly(
            "window", [](const Analyser& a) { return std::string(kWindowNames[a.settings().windowType].option); })
        .def_property_readonly("bands", &Analyser::bands, "The BandTable of the rate.");

    m.def(
        "bands", [](int rate) { return make_band_table(rate, long_band_table(rate)); }, py::arg("rate"),
        "The BandTable of the long scalefactor bands at rate Hz, one of RATES (ValueError\n"
        "otherwise): 49 bands at 44100 and 48000 Hz, 51 at 32000 Hz, ...");

    py::tuple rates(kNumSampleRates);
    for (int r = 0; r < kNumSampleRates; ++r) rates[static_cast<size_t>(r)] = py::int_(SampleFreq[r]);
    m.attr("RATES") = rates;
    m.attr("__version__") = CORVANE_VERSION;
}
