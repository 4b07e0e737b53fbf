// alsa-lib's error handler replaced by one that prints nothing.
#include "server/alsa_quiet.h"

#include <alsa/asoundlib.h>

namespace {

void drop_alsa_error(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/, const char* /*fmt*/,
                     ...) {}

}  // namespace

void alsa_errors_silenced() { snd_lib_error_set_handler(drop_alsa_error); }
