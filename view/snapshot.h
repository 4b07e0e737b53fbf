// Saving what is shown: the frame's CSV row, as corvane-analyse writes it, and
// the window as a PNG, both named after the local time of the save.
#pragma once

#include <string>

#include "analysis/frame_analyser.h"
#include "analysis/nmr_framer.h"

// "corvane-YYYYmmdd-HHMMSS" for the local time now.
std::string snapshot_stem();

// The first of stem, stem-2, stem-3, ... whose .csv and .png this call could
// both create, empty (O_EXCL; paths relative to the current folder when stem
// is), so that a second save within the same second, in this program or
// another, keeps the first one's files. When the folder refuses to create
// them, the first name: writing there then says why.
std::string snapshot_claim_stem(const std::string& stem);

// Writes the header and the row of frame to path; "" on success, else why
// (the system's message for the failed call).
std::string snapshot_write_csv(const std::string& path, const FrameResult& frame);

// A reference pair's: the header and rows of `frame` as corvane-analyse
// --reference writes them (analysis/nmr_csv_writer.h); "" or why.
std::string snapshot_write_nmr_csv(const std::string& path, const NmrFrame& frame);

// Reads the window's back buffer (width x height, as drawn this frame) and
// writes it to path as an 8-bit RGB PNG; "" on success, else why.
std::string snapshot_write_png(const std::string& path, int width, int height);

// At the end of a frame's drawing, for the save key: writes
// <stem>.csv of frame (stem: snapshot_claim_stem of snapshot_stem()) (nullptr: nothing to save yet, said so) and <stem>.png
// of the window in the current folder, and says on standard error what was
// written, with the readout's lines, or why a file was not. Never ends the
// program. A reference pair's save passes `nmr` (the same frame with its
// noise and NMR): the CSV is then its corvane-analyse --reference row.
void snapshot_save(const FrameResult* frame, const char* const* readout, int readoutLines,
                   const NmrFrame* nmr = nullptr);
