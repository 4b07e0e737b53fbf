// RtAudio's own JACK client, found as it is opened: the name the server
// really gave it (a second program asking for "RtApiJack" gets another one),
// and the server's shutdown of it, reported to the program instead of
// RtAudio's handler, which prints and closes the stream from a thread of its
// own while the main thread may be using it.
#pragma once

#include <string>

// The name RtAudio asks the server for; the first program on a server gets it.
inline constexpr const char* kRtAudioJackClient = "RtApiJack";

// The ports of a client RtAudio opened under `client`.
std::string jack_inport(const std::string& client);   // "<client>:inport 0"
std::string jack_outport(const std::string& client);  // "<client>:outport 0"

// The name the server gave RtAudio's client, or "" before the stream is open
// on JACK. Main thread, after openStream.
std::string jack_own_client_name();

// The server's period in frames for RtAudio's client now; 0 without one.
unsigned int jack_own_buffer_size();

// True once the server has shut RtAudio's client down (it died, or dropped
// the client). Any thread.
bool jack_own_client_shut_down();
