// ALSA's own error lines ("ALSA lib confmisc.c:855:(parse_card) cannot find
// card '0'", some 70 of them on a machine without a sound card) kept off
// standard error: RtAudio probes ALSA when no sound server runs, and the
// program says in its own words what it found.
#pragma once

// Installs a handler that drops alsa-lib's error messages. Main thread,
// before the first RtAudio object is made.
void alsa_errors_silenced();
