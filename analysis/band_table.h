// The long scalefactor bands of a sampling rate as lines and frequencies: the
// table the file tools print and label their per-band columns with.
#pragma once

#include <vector>

// One long band: model lines firstLine .. lastLine of the 2048-point
// transform, line j lying at j * rate / 2048 Hz. The band spans lowHz =
// firstLine * rate / 2048 up to highHz = (lastLine + 1) * rate / 2048, so the
// bands of a rate tile 0 .. rate / 2 without gap.
struct BandEdges {
    int firstLine;
    int lastLine;
    double lowHz;
    double highHz;
};

// The numSfbL bands in use at sampleRate (49 at 44 100 and 48 000 Hz, 51 at
// 32 000 Hz, ...), from the model's WidthCBlong row. A rate that is not one of
// the model's 12 throws std::invalid_argument naming the 12.
std::vector<BandEdges> long_band_table(int sampleRate);
