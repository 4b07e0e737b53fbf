// Long scalefactor bands of a rate, from the model's band-width table.
#include "analysis/band_table.h"

#include <stdexcept>

#include "model/sfb_tables.h"

std::vector<BandEdges> long_band_table(int sampleRate) {
    const int row = sample_rate_row(sampleRate);
    if (row < 0) throw std::invalid_argument(unsupported_rate_text(sampleRate));

    constexpr double kLongFFT = 2048.0;
    const double hzPerLine = sampleRate / kLongFFT;
    std::vector<BandEdges> bands;
    int line = 0;
    for (int64_t b = 0; b < NumCBlong[row]; ++b) {
        const int width = static_cast<int>(WidthCBlong[row][b]);
        bands.push_back({line, line + width - 1, line * hzPerLine, (line + width) * hzPerLine});
        line += width;
    }
    return bands;
}
