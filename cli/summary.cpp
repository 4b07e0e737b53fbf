// Number formatting for the summary: fixed decimals for people, round-trip
// text for the JSON; names escaped as JSON strings.
#include "cli/summary.h"

#include <charconv>
#include <cstdio>

#include "analysis/csv_writer.h"
#include "model/window_type.h"

namespace {

// to_chars gives the shortest text that round-trips, 0.1 as 0.1, and ignores the locale, so the
// decimal point suits JSON. It writes no terminator; ptr marks the end. The longest double takes
// 24 characters.
std::string exact(double v) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// Kept apart from exact(): widened to double, 0.1f would come out as 0.10000000149011612.
std::string exact_float(float v) {
    char text[kFloatRoom];
    return std::string(text, format_float(text, v));
}

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes (UTF-8 names) as they are.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    // Unsigned, because a UTF-8 byte such as 0xC3 is negative where char is signed and would then
    // pass the c < 0x20 test.
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

std::vector<std::string> summary_lines(const NmrSummary& s) {
    std::vector<std::string> lines;
    for (int c = 0; c < s.channels(); ++c) {
        const NmrChannelSummary f = s.channel(c);
        char line[256];
        std::snprintf(line, sizeof line,
                      "channel %d: mean NMR %.2f dB, %.1f%% of frames disturbed (a band above 0 dB), "
                      "largest NMR %.2f dB in frame %lld, band %d",
                      c, f.meanNmrDb, 100.0 * f.disturbedShare, static_cast<double>(f.maxNmrDb),
                      static_cast<long long>(f.maxFrame), f.maxBand);
        lines.push_back(line);
    }
    return lines;
}

std::string summary_json(const SummaryContext& x, const NmrSummary& s) {
    // One count stands for the whole comparison, taken from channel 0; with no channels it is 0.
    const int64_t frames = s.channels() > 0 ? s.channel(0).frames : 0;
    std::string j = "{\n";
    j += "  \"reference\": " + quoted(x.reference) + ",\n";
    j += "  \"test\": " + quoted(x.test) + ",\n";
    j += "  \"sample_rate\": " + std::to_string(x.sampleRate) + ",\n";
    j += "  \"channels\": " + std::to_string(s.channels()) + ",\n";
    j += "  \"hop\": " + std::to_string(x.hop) + ",\n";
    // windowType indexes the table unchecked, so it must be one of the model's codes.
    j += "  \"window\": " + quoted(kWindowNames[x.windowType].option) + ",\n";
    j += "  \"frames\": " + std::to_string(frames) + ",\n";
    j += "  \"delay\": " + std::to_string(x.delay) + ",\n";
    j += std::string("  \"delay_found\": ") + (x.delayFound ? "true" : "false") + ",\n";
    j += "  \"correlation\": " + exact(x.correlation) + ",\n";
    j += "  \"per_channel\": [";
    for (int c = 0; c < s.channels(); ++c) {
        const NmrChannelSummary f = s.channel(c);
        // The comma goes before each object but the first, so none trails; no channels leave an
        // empty array, still valid JSON.
        j += c == 0 ? "\n" : ",\n";
        // disturbed_frames stays a fraction here, 0.032 where the line for people says 3.2%.
        j += "    {\"channel\": " + std::to_string(c) + ", \"mean_nmr_db\": " + exact(f.meanNmrDb) +
             ", \"disturbed_frames\": " + exact(f.disturbedShare) + ", \"max_nmr_db\": " + exact_float(f.maxNmrDb) +
             ", \"max_nmr_frame\": " + std::to_string(f.maxFrame) + ", \"max_nmr_band\": " + std::to_string(f.maxBand) +
             "}";
    }
    j += "\n  ]\n}\n";
    return j;
}
