// A coded file and its original as both programs take them (corvane-analyse
// --reference and corvane --reference): the pair's checks and the delay found
// through the files, in one set of words. No GL, no audio device.
#pragma once

#include "analysis/signal_alignment.h"
#include "soundfile/sound_reader.h"

// Throws FileError naming the file at fault when TEST's rate or channel count
// differs from REF's (naming both files and both values) or either file holds
// no samples.
void check_sound_pair(const SoundReader& reference, const SoundReader& test);

// The delay of TEST against REF by the core's DelayFinder: one pass over the
// reference, then the excerpts of both it asks for; both readers are left at
// their starts (they must be files: it seeks). Throws FileError when the
// reference holds no samples or the correlation is below kMinCorrelation,
// with the advice to give --delay.
Alignment find_file_delay(SoundReader& reference, SoundReader& test);
