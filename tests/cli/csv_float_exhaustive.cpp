// Every float through format_float against printf's "%.9g": all 2^32 bit
// patterns (both zeros, subnormals, infinities and every NaN included), on
// all cores. Prints how many it compared and the seconds taken; on a
// difference it prints the lowest differing pattern with both texts and exits
// with status 1. Too long for a unit test (some minutes of CPU time); the
// evidence run runs it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "analysis/csv_writer.h"

namespace {

constexpr uint64_t kPatterns = uint64_t{1} << 32;
constexpr uint64_t kChunk = uint64_t{1} << 20;  // patterns a thread takes at once

// Shared by the threads: the next chunk to take, the lowest differing
// pattern found (kPatterns while none) and the number compared.
struct Search {
    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> firstDifference{kPatterns};
    std::atomic<uint64_t> compared{0};
};

void note_difference(Search& s, uint64_t pattern)
{
    uint64_t seen = s.firstDifference.load();
    while (pattern < seen && !s.firstDifference.compare_exchange_weak(seen, pattern)) {
    }
}

bool same_text(uint32_t pattern)
{
    float f;
    std::memcpy(&f, &pattern, sizeof f);
    char mine[kFloatRoom], theirs[64];
    const char* end = format_float(mine, f);
    const int n = std::snprintf(theirs, sizeof theirs, "%.9g", static_cast<double>(f));
    return end - mine == n && std::memcmp(mine, theirs, static_cast<size_t>(n)) == 0;
}

// Takes chunks until none is left or all that remain lie above a difference
// already found; within a chunk, stops at its first difference.
void work(Search& s)
{
    uint64_t compared = 0;
    for (;;) {
        const uint64_t begin = s.next.fetch_add(kChunk);
        if (begin >= kPatterns || begin > s.firstDifference.load())
            break;
        for (uint64_t p = begin; p < begin + kChunk; ++p) {
            ++compared;
            if (!same_text(static_cast<uint32_t>(p))) {
                note_difference(s, p);
                break;
            }
        }
    }
    s.compared += compared;
}

}  // namespace

int main()
{
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    const auto start = std::chrono::steady_clock::now();
    Search search;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(work, std::ref(search));
    for (std::thread& t : pool)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("compared %llu of %llu floats with %%.9g in %.1f s on %u threads\n",
                static_cast<unsigned long long>(search.compared.load()),
                static_cast<unsigned long long>(kPatterns), seconds, threads);
    const uint64_t first = search.firstDifference.load();
    if (first == kPatterns) {
        std::printf("every float prints as printf prints it\n");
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
