// Whole numbers of the command lines, through strtol.
#include "soundfile/whole_number.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

bool parse_int(const char* text, int& value) {
    if (*text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}
