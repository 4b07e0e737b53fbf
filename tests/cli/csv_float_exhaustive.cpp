// Every float through format_float against printf's "%.9g": all 2^32 bit
// patterns (both zeros, subnormals, infinities and every NaN included), on
// all cores. A negative float is held against "-" and printf's text of its
// magnitude (printf writes a negative number so), and a NaN against printf's
// text of a NaN of its sign, so printf runs once per pair of signs and not
// for the NaNs' payloads: half the time. Prints how many it compared and the
// seconds taken; on a difference it prints the lowest differing pattern with
// both texts and exits with status 1. Too long for a unit test (about 10
// minutes of CPU time); the evidence run runs it.
//
// Usage: cli_csv_float_exhaustive [STRIDE]: with a STRIDE above 1, only the
// magnitudes 0, STRIDE, 2 STRIDE, ... (with both signs), for a machine with
// few cores.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "analysis/csv_writer.h"

namespace {

constexpr uint64_t kPatterns = uint64_t{1} << 32;
constexpr uint64_t kMagnitudes = uint64_t{1} << 31;  // the patterns with the sign bit clear
constexpr uint64_t kChunk = uint64_t{1} << 20;       // patterns a thread takes at once

// Shared by the threads: the next chunk to take, the lowest differing
// pattern found (kPatterns while none) and the number compared.
struct Search {
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> firstDifference{kPatterns};
    std::atomic<uint64_t> compared{0};
};

void note_difference(Search& s, uint64_t pattern) {
    uint64_t seen = s.firstDifference.load();
    while (pattern < seen && !s.firstDifference.compare_exchange_weak(seen, pattern)) {}
}

constexpr uint32_t kSign = 0x80000000u;
constexpr uint32_t kExponent = 0x7f800000u;

float float_of(uint32_t pattern) {
    float f;
    std::memcpy(&f, &pattern, sizeof f);
    return f;
}

bool is_nan(uint32_t pattern) { return (pattern & kExponent) == kExponent && (pattern & ~(kSign | kExponent)) != 0; }

// printf's text of a NaN of each sign.
struct NanTexts {
    char text[2][64];
    int length[2];
    NanTexts() {
        for (int sign = 0; sign < 2; ++sign)
            length[sign] = std::snprintf(text[sign], sizeof text[sign], "%.9g",
                                         static_cast<double>(float_of(0x7fc00000u | (sign ? kSign : 0u))));
    }
};
const NanTexts kNan;

bool matches(const char* mine, const char* end, const char* theirs, int n) {
    return end - mine == n && std::memcmp(mine, theirs, static_cast<size_t>(n)) == 0;
}

// Magnitude `magnitude` (sign bit clear) and its negative: true when both
// print as printf prints them; else the failing pattern in *failed.
bool same_text(uint32_t magnitude, uint32_t* failed) {
    char mine[kFloatRoom], theirs[64];
    if (is_nan(magnitude)) {
        for (int sign = 0; sign < 2; ++sign) {
            const uint32_t p = magnitude | (sign ? kSign : 0u);
            if (!matches(mine, format_float(mine, float_of(p)), kNan.text[sign], kNan.length[sign])) {
                *failed = p;
                return false;
            }
        }
        return true;
    }
    theirs[0] = '-';
    const int n = std::snprintf(theirs + 1, sizeof theirs - 1, "%.9g", static_cast<double>(float_of(magnitude)));
    if (!matches(mine, format_float(mine, float_of(magnitude)), theirs + 1, n)) {
        *failed = magnitude;
        return false;
    }
    if (!matches(mine, format_float(mine, float_of(magnitude | kSign)), theirs, n + 1)) {
        *failed = magnitude | kSign;
        return false;
    }
    return true;
}

// Takes chunks of magnitudes until none is left or all that remain lie above
// a difference already found; within a chunk, stops at its first difference.
void work(Search& s, uint64_t stride) {
    uint64_t compared = 0;
    for (;;) {
        const uint64_t begin = s.next.fetch_add(kChunk);
        if (begin >= kMagnitudes || begin > (s.firstDifference.load() & ~uint64_t{kSign})) break;
        const uint64_t end = std::min(begin + kChunk, kMagnitudes);
        for (uint64_t m = (begin + stride - 1) / stride * stride; m < end; m += stride) {
            compared += 2;
            uint32_t failed;
            if (!same_text(static_cast<uint32_t>(m), &failed)) {
                note_difference(s, failed);
                break;
            }
        }
    }
    s.compared += compared;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t stride = argc > 1 ? std::max(1ull, std::strtoull(argv[1], nullptr, 10)) : 1;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const auto start = std::chrono::steady_clock::now();
    Search search;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work, std::ref(search), stride);
    for (std::thread& t : pool) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    char which[64] = "all";
    if (stride > 1)
        std::snprintf(which, sizeof which, "1 magnitude in %llu, with both signs",
                      static_cast<unsigned long long>(stride));
    std::printf("compared %llu of %llu floats (%s) with %%.9g in %.1f s on %u threads\n",
                static_cast<unsigned long long>(search.compared.load()), static_cast<unsigned long long>(kPatterns),
                which, seconds, threads);
    const uint64_t first = search.firstDifference.load();
    if (first == kPatterns) {
        std::printf(stride == 1 ? "every float prints as printf prints it\n"
                                : "every float compared prints as printf prints it\n");
        return 0;
    }
    const auto pattern = static_cast<uint32_t>(first);
    float f;
    std::memcpy(&f, &pattern, sizeof f);
    char mine[kFloatRoom + 1], theirs[64];
    *format_float(mine, f) = '\0';
    std::snprintf(theirs, sizeof theirs, "%.9g", static_cast<double>(f));
    std::printf("first difference: bits 0x%08x: format_float \"%s\", printf \"%s\"\n", pattern, mine, theirs);
    return 1;
}
