// RtAudio's own JACK client, found as it is opened: the name the server
// really gave it (a second program asking for "RtApiJack" gets another one),
// and the server's shutdown of it, reported to the program instead of
// RtAudio's handler, which prints and closes the stream from a thread of its
// own while the main thread may be using it.
#pragma once

#include <jack/types.h>

#include <string>

// The name RtAudio asks the server for; the first program on a server gets it.
inline constexpr const char* kRtAudioJackClient = "RtApiJack";

// The name the graph gives RtAudio's client, as another client (`viewer`)
// sees it, found through the client's UUID: PipeWire's JACK library names a
// second client "RtApiJack-46" in the graph but tells the client itself
// (jack_get_client_name, jack_port_name) the name it asked for. "" before the
// stream is open on JACK, or when the server does not know the UUID. Main
// thread, after openStream.
std::string jack_own_client_name(jack_client_t* viewer);

// The server's period in frames for RtAudio's client now; 0 without one.
unsigned int jack_own_buffer_size();

// True once the server has shut RtAudio's client down (it died, or dropped
// the client). Any thread.
bool jack_own_client_shut_down();
