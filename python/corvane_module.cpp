// The Python module corvane: the analysis core over numpy arrays, a whole
// signal at once (analyse), a stream in blocks (Analyser), or a coded signal
// against its reference (nmr, align). The core runs with the GIL released;
// results are numpy arrays that own their memory.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "analysis/band_table.h"
#include "analysis/nmr_framer.h"
#include "analysis/nmr_summary.h"
#include "analysis/signal_alignment.h"
#include "analysis/signal_framer.h"
#include "corvane_version.h"
#include "model/sfb_tables.h"
#include "model/window_type.h"

namespace py = pybind11;

namespace {

// A rate as the caller gave it: an int (or a numpy integer); anything else,
// a float 44100.0 in particular, is refused with the module's own words
// rather than pybind11's listing of every argument.
int rate_of(const py::object& given) {
    // PyIndex_Check admits whatever defines __index__, so numpy.int32(44100) passes while the
    // string "44100" does not. The float test comes first and refuses float subclasses such as
    // numpy.float64 as well.
    if (PyFloat_Check(given.ptr()) || !PyIndex_Check(given.ptr()))
        throw py::type_error("rate " + py::repr(given).cast<std::string>() + " of type " +
                             py::str(py::type::of(given).attr("__name__")).cast<std::string>() +
                             ": give the sampling rate in Hz as an int, e.g. 44100 (int(rate) for a float)");
    // PyNumber_Index returns a new reference, which steal takes over without counting it twice.
    // The resulting Python int has no size limit, which is why the cast below can fail.
    const auto value = py::int_(py::reinterpret_steal<py::object>(PyNumber_Index(given.ptr())));
    // Held wide and clamped at the end, because a plain narrowing could wrap onto a real rate:
    // 4294967296 + 44100 = 4295011396 would become 44100. Clamped, it becomes 2147483647 and is
    // refused.
    long long r = 0;
    try {
        r = value.cast<long long>();
    } catch (const py::cast_error&) {
        // An int that does not fit in 64 bits ends as INT_MAX after the clamp, so it gets the same
        // refusal as other unsupported rates instead of a cast error.
        r = LLONG_MAX;
    }
    // The core names the rate it refuses and lists those it takes.
    return static_cast<int>(std::clamp<long long>(r, INT_MIN, INT_MAX));
}

// Turns the window's name into its code, with ValueError for an unknown name. The -1 of
// window_type_of must not get further, since the code later indexes kWindowNames.
int window_type(const std::string& name) {
    const int type = window_type_of(name.c_str());
    if (type < 0) throw py::value_error("window '" + name + "': the window is " + kWindowOptionList);
    return type;
}

// A std::vector handed to numpy without a copy: the array's base owns it.
template <class T>
py::array_t<T> to_array(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
    // Moving the vector to the heap keeps its element block, so nothing is copied. The capsule
    // deletes the vector when the last array or view that refers to it is gone.
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule base(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    // Passing a base makes numpy use the pointer as it is; without one pybind11 would copy the
    // data. The strides are row-major by default, so the product of shape must equal the vector's
    // size.
    return py::array_t<T>(shape, owned->data(), base);
}

// The band table of a rate as arrays, one entry per long band.
struct BandTable {
    int rate;
    py::array_t<int32_t> firstLine, lastLine;
    py::array_t<double> lowHz, highHz;
};

// Splits the core's list of band records into four parallel arrays in band order. It creates numpy
// arrays, so the caller must hold the GIL.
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
    // Untyped py::array, so that unpickling can store arrays as they come; the dtypes are set
    // where Collector::take builds them.
    py::array frame, timeS, blockType, pe, energy, threshold;
    int rate, hop, channels;
    std::string window;
    // Kept as a Python object so that the results of one Analyser share a single BandTable instead
    // of each holding its own.
    py::object bands;
    int64_t frames;
    int64_t replaced, replacedFirst;
};

// What nmr() hands back: the reference's frames with the noise and NMR per
// band, the delay and the per-channel summary.
struct Comparison {
    // The arrays on this line run over the reference's frames; those on the next have one entry
    // per channel, taken from the NmrSummary.
    py::array frame, timeS, blockType, pe, threshold, noise, nmr;
    py::array meanNmr, disturbedFrames, maxNmr, maxNmrFrame, maxNmrBand;
    int64_t delay;
    double correlation;
    bool delayFound;
    int rate, hop, channels;
    std::string window;
    py::object bands;
    int64_t frames;
};

// The core's results gathered without the GIL: one entry per frame and
// channel, in the layouts of Analysis's arrays.
class Collector {
public:
    Collector(int channels, int bands) : channels_(channels), bands_(bands) {}

    // Sets capacity only, to avoid regrowth while frames arrive; add() works without it, as the
    // streaming path shows. For 5 frames of 2 channels and 49 bands this is 10 cells and 490 band
    // values.
    void reserve(size_t frames) {
        const size_t cells = frames * static_cast<size_t>(channels_);
        frame_.reserve(frames);
        time_.reserve(frames);
        block_.reserve(cells);
        pe_.reserve(cells);
        energy_.reserve(cells * static_cast<size_t>(bands_));
        threshold_.reserve(cells * static_cast<size_t>(bands_));
    }

    // Called from the framer's sink without the GIL, so it touches C++ data only. It copies the
    // values out of r and flattens them by frame, then channel, then band: with 2 channels and 49
    // bands, band 5 of channel 1 in the fourth frame lands at (3 * 2 + 1) * 49 + 5 = 348.
    void add(const FrameResult& r) {
        frame_.push_back(r.index);
        time_.push_back(r.startTime);
        for (int c = 0; c < channels_; ++c) {
            // The block type codes run from 0 to 3, so int8_t holds them; it is also the dtype
            // Python sees.
            block_.push_back(static_cast<int8_t>(r.blockType[c]));
            pe_.push_back(r.pe[c]);
            energy_.insert(energy_.end(), r.energy[c], r.energy[c] + bands_);
            threshold_.insert(threshold_.end(), r.threshold[c], r.threshold[c] + bands_);
        }
    }

    bool empty() const { return frame_.empty(); }

    // Needs the GIL. The collector is empty afterwards.
    Analysis take(const AnalysisSettings& s, const py::object& bands, const ReplacedSamples& replaced) {
        // The frame count has to be read here, before the exchange below empties frame_.
        const py::ssize_t n = static_cast<py::ssize_t>(frame_.size()), ch = channels_, nb = bands_;
        Analysis a;
        a.frames = n;
        // std::exchange puts a fresh vector in the member's place, so the collector is really
        // empty afterwards and not merely in a moved-from state.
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
    // With n frames, frame_ and time_ hold n values, block_ and pe_ n * channels, and energy_ and
    // threshold_ n * channels * bands. add() extends them together, which is what makes the shapes
    // in take() fit.
    std::vector<int64_t> frame_;
    std::vector<double> time_;
    std::vector<int8_t> block_;
    std::vector<float> pe_, energy_, threshold_;
};

// Samples as they lie in a numpy array: any dtype we take, any strides.
struct SampleView {
    enum Kind { kFloat32, kFloat64, kInt16, kInt32 };
    Kind kind;
    // Address of sample (0, 0), which need not be the lowest address in use: for x[::-1] the frame
    // stride is negative and this points at the last element in memory.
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
    // An array is taken as it is; only anything else goes through
    // numpy.asarray. The checks below use no Python-level calls for an
    // array in native byte order: what a stream's every block pays while
    // holding the GIL.
    py::array samples = py::isinstance<py::array>(given)
                            ? py::reinterpret_borrow<py::array>(given)
                            : py::array(py::module_::import("numpy").attr("asarray")(given));
    // Kind and size together pick the reader. 'i' means signed integers, so uint8 and uint16 fall
    // through to the refusal, as do float16 and int64.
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
    // numpy writes '=' for the machine's order, '|' where order has no meaning, and '<' or '>' for
    // a stated order. The first byte of a 16-bit 1 is 1 on a little-endian machine, which makes
    // '<' the native order there.
    const char order = dt.byteorder();
    const uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    const bool native = order == '=' || order == '|' || order == (first == 1 ? '<' : '>');
    // Has to come before the shape and strides are read, because the copy may be laid out
    // differently from the original. v.kind stays right, since only the byte order changes.
    if (!native) samples = samples.attr("astype")(dt.attr("newbyteorder")("="));

    if (samples.ndim() == 1) {
        v.frames = samples.shape(0);
        v.channels = 1;
        v.frameStride = samples.strides(0);
        // With one channel the channel index stays 0, so this stride adds nothing to an address;
        // push_view does not test it for mono either.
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
    // The view is only an address and strides. The caller must keep this array alive until the
    // last sample is read, including while the GIL is released and other threads may drop their
    // references.
    keep = samples;
    v.data = static_cast<const char*>(samples.data());
    return v;
}

// Copies the bytes instead of dereferencing a T pointer, because a strided array, such as one
// field of a packed record, need not be aligned for T.
template <class T>
T load(const char* p) {
    T x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

// Sample (i, c) of the view as a float: float64 rounded, integers scaled by a
// power of two exactly as libsndfile scales them.
float sample_at(const SampleView& v, py::ssize_t i, py::ssize_t c) {
    // Offsets are in bytes: in interleaved int16 stereo the strides are 4 and 2, so sample (10, 1)
    // lies at 10 * 4 + 1 * 2 = 42.
    const char* p = v.data + i * v.frameStride + c * v.channelStride;
    switch (v.kind) {
    case SampleView::kFloat32: return load<float>(p);
    case SampleView::kFloat64: return static_cast<float>(load<double>(p));
    // Exact for every int16 value, since 16 bits fit in a float's 24-bit significand: -32768 gives
    // -1 and 16384 gives 0.5.
    case SampleView::kInt16: return static_cast<float>(load<int16_t>(p)) * (1.0f / 0x8000);
    // The conversion to float rounds to 24 significant bits before the scaling, so 2147483647
    // becomes 2147483648 and comes out as 1.0.
    case SampleView::kInt32: return static_cast<float>(load<int32_t>(p)) * static_cast<float>(1.0 / 0x80000000u);
    }
    return 0.0f;
}

// The whole view as interleaved floats, as push_view hands them to the core.
std::vector<float> interleaved(const SampleView& v) {
    // A complete contiguous copy, ordered (0, 0), (0, 1), (1, 0) and so on for stereo. align() and
    // nmr() use it because the alignment needs random access to both signals.
    std::vector<float> out(static_cast<size_t>(v.frames * v.channels));
    float* p = out.data();
    for (py::ssize_t i = 0; i < v.frames; ++i)
        for (py::ssize_t c = 0; c < v.channels; ++c) *p++ = sample_at(v, i, c);
    return out;
}

// Pushes every sample of the view into the framer. Float32 laid out as
// libsndfile delivers (interleaved, contiguous) goes in as it is; anything
// else is converted in chunks of at most 8192 frames (no more than the
// block's): float64 rounded to float, integers scaled by a power of two
// exactly as libsndfile scales them.
void push_view(SignalFramer& framer, const SampleView& v, const SignalFramer::Sink& sink) {
    const py::ssize_t ch = v.channels;
    // The samples can go in without a copy only if they already lie as the core expects. One
    // column of a stereo array, x[:, 0], has a frame stride of 8 rather than 4 bytes and so takes
    // the converting path.
    if (v.kind == SampleView::kFloat32 && v.frameStride == static_cast<py::ssize_t>(ch * sizeof(float)) &&
        (ch == 1 || v.channelStride == static_cast<py::ssize_t>(sizeof(float)))) {
        framer.push_interleaved(reinterpret_cast<const float*>(v.data), static_cast<size_t>(v.frames), sink);
        return;
    }
    // Bounds the extra memory whatever the block's length: 20000 frames go in as 8192, 8192 and
    // 3616. An empty block makes an empty chunk and the loop does not run.
    const py::ssize_t chunkFrames = std::min<py::ssize_t>(8192, v.frames);
    std::vector<float> chunk(static_cast<size_t>(chunkFrames * ch));
    for (py::ssize_t at = 0; at < v.frames; at += chunkFrames) {
        const py::ssize_t n = std::min(chunkFrames, v.frames - at);
        float* out = chunk.data();
        for (py::ssize_t i = 0; i < n; ++i)
            for (py::ssize_t c = 0; c < ch; ++c) *out++ = sample_at(v, at + i, c);
        framer.push_interleaved(chunk.data(), static_cast<size_t>(n), sink);
    }
}

// Gathers the settings as given. Only the window name is checked here, since it must become a
// code; rate, channels and hop are left to the framer's constructor.
AnalysisSettings settings_of(int rate, py::ssize_t channels, int hop, const std::string& window) {
    AnalysisSettings s;
    s.sampleRate = rate;
    // Capped because narrowing could wrap an absurd shape onto a valid one: 4294967298 columns
    // would turn into 2.
    s.channels = static_cast<int>(std::min<py::ssize_t>(channels, INT_MAX));  // the core checks it
    s.hop = hop;
    s.windowType = window_type(window);
    return s;
}

Analysis analyse(const py::object& samples, const py::object& rateGiven, int hop, const std::string& window) {
    // Rate, samples and window are examined in this order with the GIL held, so the first bad one
    // decides the exception, and the model is not set up for arguments that fail here.
    const int rate = rate_of(rateGiven);
    py::array keep;
    const SampleView v = view_samples(samples, keep);
    const AnalysisSettings settings = settings_of(rate, v.channels, hop, window);
    // Declared outside the unlocked block because the results are turned into numpy arrays after
    // it, when the GIL is held again.
    std::unique_ptr<SignalFramer> framer;
    std::unique_ptr<Collector> out;
    {
        // The model's set-up too runs without the GIL; a refusal of the
        // settings (std::invalid_argument) becomes ValueError once it is back.
        py::gil_scoped_release unlocked;
        // Comes before the reserve below, which divides by the hop: a hop of 0 has to be refused
        // here first.
        framer = std::make_unique<SignalFramer>(settings);
        out = std::make_unique<Collector>(settings.channels, static_cast<int>(framer->bands().size()));
        // One frame for each start below the signal's length, which is the length over the hop
        // rounded up: 5000 samples at hop 1024 give (5000 + 1023) / 1024 = 5, the starts 0, 1024,
        // 2048, 3072 and 4096.
        out->reserve(static_cast<size_t>((v.frames + settings.hop - 1) / settings.hop));
        // Captures the C++ collector alone, so no Python object is touched while the GIL is
        // released.
        const SignalFramer::Sink sink = [&out](const FrameResult& r) { out->add(r); };
        push_view(*framer, v, sink);
        // Results come one frame late and the last frames reach past the signal's end, so without
        // this call the end of the signal would be missing from the result.
        framer->finish(sink);
    }
    return out->take(framer->settings(), py::cast(make_band_table(rate, framer->bands())), framer->replaced());
}

// The pair's views, checked: the same channel count (ValueError naming both),
// neither empty.
void check_pair(const SampleView& ref, const SampleView& test) {
    if (ref.channels != test.channels)
        throw py::value_error("test of " + std::to_string(test.channels) + " channel" +
                              (test.channels == 1 ? "" : "s") + " against a reference of " +
                              std::to_string(ref.channels) + "; the two must have as many");
    // When both are empty the message names the reference. Testing for this up front keeps the
    // alignment and the per-channel summary from working on no frames.
    if (ref.frames == 0 || test.frames == 0)
        throw py::value_error(std::string(ref.frames == 0 ? "reference" : "test") +
                              " without samples; there is nothing to compare");
}

// Three decimals for the refusal message in nmr(): 0.4567 becomes "0.457". snprintf never writes
// past the buffer and would cut a longer text short.
std::string fixed3(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

py::tuple align(const py::object& reference, const py::object& test, const py::object& rateGiven) {
    const int rate = rate_of(rateGiven);
    py::array keepRef, keepTest;
    const SampleView r = view_samples(reference, keepRef), t = view_samples(test, keepTest);
    check_pair(r, t);
    // The rate and channels the model takes are what the comparison takes.
    long_band_table(rate);
    // No framer is built here that could refuse the channel count, so the limit is tested
    // directly, before either signal is copied.
    if (r.channels > 2) throw py::value_error(std::to_string(r.channels) + " channels; the model analyses 1 or 2");
    Alignment a;
    {
        py::gil_scoped_release unlocked;
        // Both copies are made without the GIL: the views read raw memory, which keepRef and
        // keepTest hold in place until the function returns.
        const std::vector<float> x = interleaved(r), y = interleaved(t);
        a = align_signals(x.data(), static_cast<size_t>(r.frames), y.data(), static_cast<size_t>(t.frames),
                          static_cast<int>(r.channels), rate);
    }
    // The correlation is returned however low it is, leaving the judgement to the caller; nmr() is
    // where kMinCorrelation is applied.
    return py::make_tuple(a.delay, a.correlation);
}

Comparison nmr(const py::object& reference, const py::object& test, const py::object& rateGiven, int hop,
               const std::string& window, const py::object& delay) {
    const int rate = rate_of(rateGiven);
    py::array keepRef, keepTest;
    const SampleView r = view_samples(reference, keepRef), t = view_samples(test, keepTest);
    check_pair(r, t);
    const AnalysisSettings settings = settings_of(rate, r.channels, hop, window);
    const bool given = !delay.is_none();
    // Converted here because reading a Python object needs the GIL; a delay that is no integer
    // therefore fails before the model is set up. The 0 for a delay to be found is only a
    // placeholder.
    const int64_t givenDelay = given ? delay.cast<int64_t>() : 0;
    const int ch = settings.channels;
    std::unique_ptr<NmrFramer> framer;
    std::unique_ptr<NmrSummary> summary;
    std::vector<int64_t> frame;
    std::vector<double> time;
    std::vector<int8_t> block;
    std::vector<float> pe, threshold, noise, ratio;
    Alignment a;
    // Set when the delay found is too uncertain. It carries the reason out of the unlocked block,
    // so that the Python exception is raised with the GIL held.
    std::string refusal;
    {
        py::gil_scoped_release unlocked;
        // Built first, since its constructor checks the settings: the hop is a divisor further
        // down, and the band count is needed to size the results.
        framer = std::make_unique<NmrFramer>(settings);
        const int nb = static_cast<int>(framer->bands().size());
        summary = std::make_unique<NmrSummary>(ch, nb);
        const std::vector<float> x = interleaved(r), y = interleaved(t);
        const size_t refFrames = static_cast<size_t>(r.frames), testFrames = static_cast<size_t>(t.frames);
        // A given delay is used as it is, without a lower limit on the correlation; that is the
        // way to compare a test that correlates weakly with its reference.
        if (given) {
            a.delay = givenDelay;
        } else {
            a = align_signals(x.data(), refFrames, y.data(), testFrames, ch, rate);
            // Written as a negation so that a NaN correlation is refused too: a comparison with
            // NaN is false, and a plain "less than" would let it through.
            if (!(a.correlation >= kMinCorrelation))
                refusal = "the test correlates with the reference at most " + fixed3(a.correlation) +
                          " (at a delay of " + std::to_string(a.delay) +
                          " samples), too little to align by; give delay= if it is a copy";
        }
        if (refusal.empty()) {
            // The test on the reference's time base, with the frame's worth
            // past its end that the last frames run into.
            const size_t span = refFrames + kFrameLength;
            // Starts as silence, so that positions the test does not cover stay 0. With 5000
            // reference samples a frame may start as late as 4999 and end at 4999 + 2047 = 7046;
            // the span of 5000 + 2048 = 7048 positions covers that.
            std::vector<float> aligned(span * static_cast<size_t>(ch), 0.0f);
            for (size_t i = 0; i < span; ++i) {
                // Position in the test for reference position i. With a delay of 3, reference
                // sample 0 takes test sample 3; with -3, samples 0 to 2 map to -3 .. -1, are
                // skipped and stay 0.
                const int64_t j = static_cast<int64_t>(i) + a.delay;
                if (j < 0 || j >= static_cast<int64_t>(testFrames)) continue;
                std::copy_n(&y[static_cast<size_t>(j) * ch], ch, &aligned[i * ch]);
            }
            // align_signals has not run in this case, so the correlation is computed here at the
            // given delay. It covers the reference's own samples and leaves out the padding behind
            // them.
            if (given) {
                CorrelationSum sum(ch);
                sum.add(x.data(), aligned.data(), refFrames);
                a.correlation = sum.value();
            }
            // Frames, rounded up, times channels: 5000 samples at hop 1024 in stereo give 5 * 2 =
            // 10 cells, and cells / ch gives back the 5 frames. The division by the hop comes
            // first, so the rounding is done on whole frames.
            const size_t cells = (refFrames + settings.hop - 1) / settings.hop * ch;
            frame.reserve(cells / ch);
            time.reserve(cells / ch);
            block.reserve(cells);
            pe.reserve(cells);
            for (std::vector<float>* v : {&threshold, &noise, &ratio}) v->reserve(cells * nb);
            // Runs inside push_interleaved and finish. It copies every value it needs at once, in
            // the frame, channel, band order that the array shapes below rely on, and it touches
            // no Python object.
            const NmrFramer::Sink sink = [&](const NmrFrame& f) {
                frame.push_back(f.reference->index);
                time.push_back(f.reference->startTime);
                for (int c = 0; c < ch; ++c) {
                    block.push_back(static_cast<int8_t>(f.reference->blockType[c]));
                    pe.push_back(f.reference->pe[c]);
                    threshold.insert(threshold.end(), f.reference->threshold[c], f.reference->threshold[c] + nb);
                    noise.insert(noise.end(), f.noise[c], f.noise[c] + nb);
                    ratio.insert(ratio.end(), f.nmr[c], f.nmr[c] + nb);
                }
                // The summary sees each frame in the same pass that fills the arrays, so the
                // per-channel figures cover exactly the frames that are returned.
                summary->add(f);
            };
            framer->push_interleaved(x.data(), aligned.data(), refFrames, sink);
            // The stretch after the reference's end, which only the test can still fill. Its
            // samples there, such as a decoder's ringing, count as noise in the last frames
            // because the reference has stopped.
            framer->finish(&aligned[refFrames * ch], kFrameLength, sink);
        }
    }
    if (!refusal.empty()) throw py::value_error(refusal);

    // Both counts are taken before the vectors are moved into arrays; afterwards frame.size()
    // would no longer give the number of frames.
    const py::ssize_t n = static_cast<py::ssize_t>(frame.size()), nb = static_cast<py::ssize_t>(framer->bands().size());
    Comparison out;
    out.frames = n;
    out.frame = to_array(std::move(frame), {n});
    out.timeS = to_array(std::move(time), {n});
    out.blockType = to_array(std::move(block), {n, ch});
    out.pe = to_array(std::move(pe), {n, ch});
    out.threshold = to_array(std::move(threshold), {n, ch, nb});
    out.noise = to_array(std::move(noise), {n, ch, nb});
    out.nmr = to_array(std::move(ratio), {n, ch, nb});
    // Turns one record per channel into one array per quantity. The same channel loop fills all of
    // them, so entry c belongs to channel c in each.
    std::vector<double> mean, disturbed;
    std::vector<float> largest;
    std::vector<int64_t> where;
    std::vector<int32_t> band;
    for (int c = 0; c < ch; ++c) {
        const NmrChannelSummary f = summary->channel(c);
        mean.push_back(f.meanNmrDb);
        disturbed.push_back(f.disturbedShare);
        largest.push_back(f.maxNmrDb);
        where.push_back(f.maxFrame);
        band.push_back(f.maxBand);
    }
    out.meanNmr = to_array(std::move(mean), {ch});
    out.disturbedFrames = to_array(std::move(disturbed), {ch});
    out.maxNmr = to_array(std::move(largest), {ch});
    out.maxNmrFrame = to_array(std::move(where), {ch});
    out.maxNmrBand = to_array(std::move(band), {ch});
    out.delay = a.delay;
    out.correlation = a.correlation;
    // Tells the caller how to read the correlation: measured on the aligner's excerpt when the
    // delay was found, over the whole reference when it was given.
    out.delayFound = !given;
    out.rate = rate;
    out.hop = hop;
    out.channels = ch;
    out.window = kWindowNames[settings.windowType].option;
    out.bands = py::cast(make_band_table(rate, framer->bands()));
    return out;
}

// A stream: one framer kept between calls, so memory stays one frame per
// channel plus the frames of the current call. Calls from several threads
// take turns at the framer; each returns the frames its own block completed.
class Analyser {
public:
    // Members are initialised in the order of their declaration, and bands_ reads the table out of
    // framer_. framer_ must therefore stay declared before bands_, whatever the order written
    // here.
    Analyser(const py::object& rate, py::ssize_t channels, int hop, const std::string& window)
        : framer_(set_up(settings_of(rate_of(rate), channels, hop, window))),
          bands_(py::cast(make_band_table(framer_.settings().sampleRate, framer_.bands()))) {}

    // Read without taking the mutex, from push() and from the Python properties, so this relies on
    // the framer keeping the settings it was built with.
    const AnalysisSettings& settings() const { return framer_.settings(); }
    const py::object& bands() const { return bands_; }

    // Adds one block to the stream. Dtype, shape and channel count are checked before the framer
    // is touched, so a refused block leaves the stream as it was. After that a short block takes
    // the quick path and the rest go through run().
    py::object push(const py::object& block) {
        py::array keep;
        const SampleView v = view_samples(block, keep);
        // Has to be checked here, because the framer gets a bare pointer and a frame count: a
        // block of another width would be read with the wrong number of samples per frame.
        if (v.channels != settings().channels)
            throw py::value_error("a block of " + std::to_string(v.channels) + " channel" +
                                  (v.channels == 1 ? "" : "s") + "; this Analyser takes " +
                                  std::to_string(settings().channels));
        // A block that fills no frame only joins the frame buffer, a copy of
        // fewer than 2048 samples per channel: done holding the GIL, since
        // handing the GIL to a waiting thread and waiting to get it back
        // costs more, and answered with the one empty result. When another
        // thread has the framer, the block waits its turn without the GIL.
        {
            // Only tries the lock, since this thread still holds the GIL: waiting here would stall
            // all other Python threads for as long as the owner's model runs.
            std::unique_lock<std::mutex> turn(mutex_, std::try_to_lock);
            // Strictly less than the room left: a block that just fills the frame may complete
            // one, and must go through run(), where a collector receives it.
            if (turn.owns_lock() && v.frames < framer_.room()) {
                // The sink may ignore its argument because no frame can complete on this path.
                push_view(framer_, v, [](const FrameResult&) {});
                // After a flush the framer still holds the ended stream's count, so a fresh record
                // is reported until the new stream has had a frame analysed. Both ended_ and the
                // count are read while the lock is held.
                return empty(ended_ ? ReplacedSamples{} : framer_.replaced());
            }
        }
        // `keep` and `v` live in this function and run() returns only when the step is done, so
        // capturing them by reference is enough.
        return run([&](const SignalFramer::Sink& sink) { push_view(framer_, v, sink); });
    }

    // A stream with no sample since the last flush (or none at all) has no
    // frame to give; the core's final call would hand out the ended
    // stream's last frame again.
    py::object flush() {
        // The second argument, true, marks the stream as ended once the step has run.
        return run(
            [&](const SignalFramer::Sink& sink) {
                // Tested inside the step, and so under the mutex: another thread's push could
                // otherwise change the answer between the test and the call.
                if (framer_.samples_pushed() > 0) framer_.finish(sink);
            },
            true);
    }

private:
    // The model's set-up (a third of a millisecond) without the GIL, as in
    // analyse(), so that threads starting streams do not take turns at it.
    static SignalFramer set_up(const AnalysisSettings& settings) {
        // If the settings are refused, the exception leaves through this guard, which takes the
        // GIL back before pybind11 turns it into ValueError.
        py::gil_scoped_release unlocked;
        return SignalFramer(settings);
    }

    // Each call gathers its own frames, so that concurrent calls cannot
    // hand out each other's.
    template <class Step>
    py::object run(Step step, bool ends = false) {
        // The channel and band counts come from the framer's set-up, so the collector can be made
        // before the lock is taken.
        Collector out(settings().channels, static_cast<int>(framer_.bands().size()));
        ReplacedSamples replaced;
        {
            // The order of these two guards matters. The GIL is given up before waiting for the
            // mutex, and as destructors run in reverse, the mutex is freed before the GIL is
            // awaited: no thread holds the framer while it waits for the GIL.
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> turn(mutex_);
            step([&out](const FrameResult& r) { out.add(r); });
            // After a flush the core keeps the ended stream's count until the
            // new stream's first frame (its first 2048 samples) is analysed.
            if (!ended_ || framer_.samples_pushed() >= kFrameLength) {
                // Example: after a flush, a push of 1000 samples leaves samples_pushed() at 1000,
                // below 2048, so the default record is reported and ended_ stays true. Once the
                // new stream reaches 2048 samples, its own count is read and ended_ is cleared.
                replaced = framer_.replaced();
                ended_ = false;
            }
            // Set after the count has been read, so that a flush still reports the replaced
            // samples of the stream it ends.
            ended_ = ended_ || ends;
        }
        // From here on the GIL is held again and the mutex is free. `out` and `replaced` belong to
        // this call, so another thread's push can't alter them.
        if (out.empty()) return empty(replaced);
        return py::cast(out.take(settings(), bands_, replaced));
    }

    // The Analysis of no frame with these replaced samples: one object,
    // made anew only when the count changes. Its arrays hold nothing to
    // change.
    py::object empty(const ReplacedSamples& replaced) {
        // Both callers hold the GIL here, but run() has already released the mutex, so empty_ and
        // emptyReplaced_ rely on the GIL. A stream of small blocks gets the same object back each
        // time and pays for no new arrays.
        if (!empty_ || replaced.count != emptyReplaced_.count || replaced.first != emptyReplaced_.first) {
            Collector none(settings().channels, static_cast<int>(framer_.bands().size()));
            empty_ = py::cast(none.take(settings(), bands_, replaced));
            // Stored after the object has been made, so if making it throws, the old object and
            // its count still belong together.
            emptyReplaced_ = replaced;
        }
        return empty_;
    }

    // Used under mutex_ once built, apart from the settings and the band table, which are read
    // without it.
    SignalFramer framer_;
    py::object bands_;
    // Guards framer_ and ended_. A thread that may have to wait for it gives up the GIL first; one
    // that keeps the GIL only tries it.
    std::mutex mutex_;
    bool ended_ = false;  // flushed, and the next stream's first frame not yet analysed
    py::object empty_;    // see empty()
    ReplacedSamples emptyReplaced_;
};

// Pickling: the arrays and settings as they are; the band table is the
// rate's, made anew.
py::object bands_of(int rate) { return py::cast(make_band_table(rate, long_band_table(rate))); }

// Checks the field count before the fields are read by position, so that a pickle with another
// layout fails with a clear message instead of an index or cast error.
void check_state(const py::tuple& t, size_t size, const char* what) {
    if (t.size() != size)
        throw std::runtime_error(std::string("a pickled corvane.") + what + " of " + std::to_string(t.size()) +
                                 " fields, not the " + std::to_string(size) + " of this version");
}

// The order here is the pickle format: analysis_from reads the same 13 fields by position, so a
// field added or moved must change in both, together with the count. The bands are left out since
// the rate determines them.
py::tuple analysis_state(const Analysis& a) {
    return py::make_tuple(a.frame, a.timeS, a.blockType, a.pe, a.energy, a.threshold, a.rate, a.hop, a.channels,
                          a.window, a.frames, a.replaced, a.replacedFirst);
}

Analysis analysis_from(const py::tuple& t) {
    // Six arrays, the rate, hop, channels and window, the frame count and the two values on
    // replaced samples: 6 + 4 + 1 + 2 = 13.
    check_state(t, 13, "Analysis");
    Analysis a;
    a.frame = t[0].cast<py::array>();
    a.timeS = t[1].cast<py::array>();
    a.blockType = t[2].cast<py::array>();
    a.pe = t[3].cast<py::array>();
    a.energy = t[4].cast<py::array>();
    a.threshold = t[5].cast<py::array>();
    a.rate = t[6].cast<int>();
    a.hop = t[7].cast<int>();
    a.channels = t[8].cast<int>();
    a.window = t[9].cast<std::string>();
    a.frames = t[10].cast<int64_t>();
    a.replaced = t[11].cast<int64_t>();
    a.replacedFirst = t[12].cast<int64_t>();
    // Depends on a.rate, so it follows the fields read above.
    a.bands = bands_of(a.rate);
    return a;
}

// Twelve arrays followed by eight plain values, 20 in all, in the order that comparison_from
// expects. The band table is again left to the rate.
py::tuple comparison_state(const Comparison& c) {
    return py::make_tuple(c.frame, c.timeS, c.blockType, c.pe, c.threshold, c.noise, c.nmr, c.meanNmr,
                          c.disturbedFrames, c.maxNmr, c.maxNmrFrame, c.maxNmrBand, c.delay, c.correlation,
                          c.delayFound, c.rate, c.hop, c.channels, c.window, c.frames);
}

Comparison comparison_from(const py::tuple& t) {
    check_state(t, 20, "Comparison");
    Comparison c;
    // Listed in the order in which comparison_state writes them, since entry i receives field i of
    // the tuple; swapping two names would swap the arrays without any error.
    py::array* arrays[] = {&c.frame, &c.timeS,   &c.blockType,       &c.pe,     &c.threshold,   &c.noise,
                           &c.nmr,   &c.meanNmr, &c.disturbedFrames, &c.maxNmr, &c.maxNmrFrame, &c.maxNmrBand};
    // Fields 0 to 11 are the arrays; the plain values follow from index 12.
    for (size_t i = 0; i < 12; ++i) *arrays[i] = t[i].cast<py::array>();
    c.delay = t[12].cast<int64_t>();
    c.correlation = t[13].cast<double>();
    c.delayFound = t[14].cast<bool>();
    c.rate = t[15].cast<int>();
    c.hop = t[16].cast<int>();
    c.channels = t[17].cast<int>();
    c.window = t[18].cast<std::string>();
    c.frames = t[19].cast<int64_t>();
    c.bands = bands_of(c.rate);
    return c;
}

// A one-line summary without array contents, for example "<corvane.Analysis: 5 frames, 1 channel,
// 44100 Hz, hop 1024, hann>".
std::string analysis_repr(const Analysis& a) {
    return "<corvane.Analysis: " + std::to_string(a.frames) + " frames, " + std::to_string(a.channels) +
           (a.channels == 1 ? " channel, " : " channels, ") + std::to_string(a.rate) + " Hz, hop " +
           std::to_string(a.hop) + ", " + a.window + ">";
}

}  // namespace

// Runs once, when Python first imports _core. The name given here has to match the extension's
// file name, or the import does not find its entry point. The functions raise Python exceptions
// through pybind11, which maps std::invalid_argument to ValueError.
PYBIND11_MODULE(_core, m) {
    m.doc() = R"(Corvane's psychoacoustic model over numpy arrays.

The model follows the structure of ISO/IEC 11172-3 psychoacoustic model 2
and reports in the long scalefactor bands of ISO/IEC 13818-7 (AAC). Frame k
covers samples k * hop .. k * hop + 2047 of each channel, zero-padded past the
end of the signal; there is a frame for every start below the signal's
length. The values are the model's own single-precision floats, the same
that corvane-analyse prints.

    import numpy, soundfile, corvane
    x, rate = soundfile.read("take1.flac", dtype="float32")
    a = corvane.analyse(x, rate)
    smr_db = 10 * numpy.log10(a.energy / a.threshold)

analyse() takes a whole signal; Analyser takes a stream in blocks. Both
release the GIL while the model runs, so threads analysing different signals
run in parallel.)";

    // Registered without a constructor, so Python code gets instances only from bands() or a
    // result's bands. There is no pickling for it either, which is why the pickled results rebuild
    // it from their rate.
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

    // def_readonly fixes which array an attribute refers to; the elements of an array stay
    // writable, and each non-empty result owns its own. Because of __len__, a result of no frames
    // counts as false in Python, so a streaming loop can test what push() returned directly.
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
        .def("__repr__", &analysis_repr)
        .def(py::pickle(&analysis_state, &analysis_from));

    // The first parameters are taken as plain Python objects, so rate_of and view_samples do the
    // checking and word the errors; hop and window are converted by pybind11 before analyse()
    // runs.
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

    py::class_<Comparison>(m, "Comparison", R"(A coded signal against its reference, frame by frame.

Arrays, one entry per frame of the reference (and channel, and band):
  frame, time_s, block_type, pe, threshold
              the reference's own, exactly as analyse() gives them
  noise       float32 (frames, channels, bands): the long band energy of
              test - reference, exactly what analyse() of that difference
              reports as energy
  nmr         float32 (frames, channels, bands): 10 log10(noise /
              threshold) in dB (double precision, rounded), -200 where the
              noise is below 1e-20
The delay (test sample i + delay is reference sample i), the correlation at
it, delay_found, and per channel (arrays of shape (channels,)): mean_nmr
(float64, 10 log10 of the mean over frames and bands of noise / threshold),
disturbed_frames (float64, the share of frames whose largest band NMR
exceeds 0 dB), max_nmr (float32), max_nmr_frame (int64), max_nmr_band
(int32). mean_nmr and disturbed_frames are this model's analogues of
PEAQ's total NMR and relative disturbed frames, not PEAQ (ITU-R BS.1387).)")
        .def_readonly("frame", &Comparison::frame)
        .def_readonly("time_s", &Comparison::timeS)
        .def_readonly("block_type", &Comparison::blockType)
        .def_readonly("pe", &Comparison::pe)
        .def_readonly("threshold", &Comparison::threshold)
        .def_readonly("noise", &Comparison::noise)
        .def_readonly("nmr", &Comparison::nmr)
        .def_readonly("delay", &Comparison::delay, "Test sample i + delay is reference sample i.")
        .def_readonly("correlation", &Comparison::correlation,
                      "Normalised correlation of the channel sums at the delay: over the excerpt it was found\n"
                      "on, or over the whole reference for a delay given.")
        .def_readonly("delay_found", &Comparison::delayFound, "Whether the delay was found (not given).")
        .def_readonly("mean_nmr", &Comparison::meanNmr)
        .def_readonly("disturbed_frames", &Comparison::disturbedFrames)
        .def_readonly("max_nmr", &Comparison::maxNmr)
        .def_readonly("max_nmr_frame", &Comparison::maxNmrFrame)
        .def_readonly("max_nmr_band", &Comparison::maxNmrBand)
        .def_readonly("rate", &Comparison::rate, "Sampling rate in Hz.")
        .def_readonly("hop", &Comparison::hop, "Samples between frame starts.")
        .def_readonly("channels", &Comparison::channels, "1 or 2.")
        .def_readonly("window", &Comparison::window, "'hann', 'hamming', 'blackman' or 'rectangular'.")
        .def_readonly("bands", &Comparison::bands, "The BandTable of the rate.")
        .def(
            "__len__", [](const Comparison& c) { return c.frames; }, "The number of frames.")
        .def("__repr__",
             [](const Comparison& c) {
                 return "<corvane.Comparison: " + std::to_string(c.frames) + " frames, " + std::to_string(c.channels) +
                        (c.channels == 1 ? " channel, " : " channels, ") + std::to_string(c.rate) + " Hz, delay " +
                        std::to_string(c.delay) + ">";
             })
        .def(py::pickle(&comparison_state, &comparison_from));

    // delay is passed as a Python object because None has a meaning of its own here: find the
    // delay. A default number could not be told apart from a delay that was given.
    m.def("nmr", &nmr, py::arg("reference"), py::arg("test"), py::arg("rate"), py::arg("hop") = 1024,
          py::arg("window") = "hann", py::arg("delay") = py::none(),
          R"(Compares a coded signal with its reference and returns a Comparison.

reference, test: arrays as analyse() takes them, with the same channel
    count (1 or 2); the test is the reference after coding, in any length.
rate, hop, window: as for analyse().
delay: test sample i + delay is reference sample i (negative when the test
    starts early); None finds it, as align() does, and refuses a
    correlation below 0.5 with ValueError.

The frames are the reference's; the test counts as 0 outside its samples.
Bit for bit what corvane-analyse --reference writes for the same samples.
Channel counts that differ, an empty signal, and what analyse() refuses
raise ValueError. The GIL is released while the model runs.)");

    m.def("align", &align, py::arg("reference"), py::arg("test"), py::arg("rate"),
          R"(Finds the delay of test against reference: returns (delay, correlation).

Test sample i + delay is reference sample i, |delay| <= rate (one second):
the lag of largest normalised cross-correlation of the channel sums over the
reference's loudest excerpt of some 3.5 to 6 s. correlation is -1 .. 1, 0
for a silent test; corvane-analyse and nmr() refuse below 0.5. The same
arrays as nmr() takes; the GIL is released while it runs.)");

    // Each instance owns one framer and its mutex, so separate streams do not wait for each other.
    // No pickling is defined, as a stream's state lives in the framer.
    py::class_<Analyser>(m, "Analyser", R"(The model over a stream pushed in blocks of any size.

Memory stays bounded whatever the stream's length: one frame per channel
plus the results of the current call. push() returns the frames completed so
far, flush() the rest; after flush() the next push() starts a new signal at
frame 0. The frames and their values are those analyse() gives for the whole
stream at once. Calls from several threads take turns.)")
        .def(py::init<const py::object&, py::ssize_t, int, const std::string&>(), py::arg("rate"),
             py::arg("channels") = 1, py::arg("hop") = 1024, py::arg("window") = "hann",
             R"(Sets up the model for a stream: rate one of RATES, channels 1 or 2, hop 1 to
2048, window 'hann', 'hamming', 'blackman' or 'rectangular' (ValueError
otherwise).)")
        .def("push", &Analyser::push, py::arg("block"),
             R"(Appends a block of samples and returns an Analysis of the frames it completed.

block: shape (n,) or (n, 1) for a mono stream, (n, 2) for a stereo one, of
    the dtypes analyse() takes. A block with another channel count raises
    ValueError; a frame's result comes one frame late, so the first blocks
    may complete none.

The GIL is released while the model runs. A block too short to complete a
frame only joins the frame buffer: it returns at once, without releasing
the GIL, the Analyser's one empty Analysis.)")
        .def("flush", &Analyser::flush,
             "Ends the stream: returns an Analysis of the frames still open, zero-padded past\n"
             "the end. The Analyser is then ready for a new stream.")
        .def_property_readonly("rate", [](const Analyser& a) { return a.settings().sampleRate; })
        .def_property_readonly("channels", [](const Analyser& a) { return a.settings().channels; })
        .def_property_readonly("hop", [](const Analyser& a) { return a.settings().hop; })
        .def_property_readonly(
            "window", [](const Analyser& a) { return std::string(kWindowNames[a.settings().windowType].option); })
        .def_property_readonly("bands", &Analyser::bands, "The BandTable of the rate.");

    // Needs no model set-up: the table depends on the rate alone. An unsupported rate is refused
    // by long_band_table.
    m.def(
        "bands",
        [](const py::object& given) {
            const int rate = rate_of(given);
            return make_band_table(rate, long_band_table(rate));
        },
        py::arg("rate"),
        "The BandTable of the long scalefactor bands at rate Hz, one of RATES (ValueError\n"
        "otherwise): 49 bands at 44100 and 48000 Hz, 51 at 32000 Hz, ...");

    // A tuple made with a size starts with unset slots, so the loop must fill every one before the
    // tuple is handed out. It keeps the order of SampleFreq and, being a tuple, can't be changed
    // by callers.
    py::tuple rates(kNumSampleRates);
    for (int r = 0; r < kNumSampleRates; ++r) rates[static_cast<size_t>(r)] = py::int_(SampleFreq[r]);
    m.attr("RATES") = rates;
    m.attr("__version__") = CORVANE_VERSION;
}
