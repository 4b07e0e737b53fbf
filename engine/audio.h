// The duplex stream callback: passes the input through to the output, keeps
// the sample history and paces the display.
#pragma once

#include <rtaudio/RtAudio.h>

#include "engine/audio_shared.h"

// RtAudio stream callback, run on the audio library's thread once per block
// of nFrames mono doubles (2048: main refuses any other granted size).
// userData is the session's AudioShared record, which main hands to openStream.
// Copies the input to the output bit for bit; publishes a new history (the
// previous newest block, then this block rounded to float, a sample that is
// not finite or does not fit a float stored as 0); counts the block in
// nframe, stamps it for the rate check (blockStamp) and raises ready on every
// frameSkip-th block. A non-zero status prints "Stream over/underflow
// detected." on standard output. Never blocks, waits or allocates (apart from
// that message). Returns 0, or 2 (abort the stream, on PulseAudio) once
// audio_watch_abort_requested() says so.
int callme(void* outputBuffer, void* inputBuffer, unsigned int nFrames, double streamTime, RtAudioStreamStatus status,
           void* userData);

// The count and pacing of a block handed over: nframe, the rate stamp and
// ready, as callme does after publishing. Audio thread (or the clock's).
void audio_block_done(AudioShared& shared);
