// The model's analysis windows: the codes that the analysis settings and
// VeskPAM::setFFTWinType take, and each window's name as every interface
// spells it.
#pragma once

#include <cstring>

enum WindowType : int {
    kWindowHann = 0,
    kWindowHamming = 1,
    kWindowBlackman = 2,
    kWindowRectangular = 3,
};
constexpr int kWindowTypes = 4;

struct WindowNames {
    const char* option;  // corvane-analyse --window and the Python module's window
    const char* title;   // the Vamp plugin's parameter value
    const char* status;  // the live program's status row, after "Window: "
};

// Indexed by code.
constexpr WindowNames kWindowNames[kWindowTypes] = {
    {"hann", "Hann", "Hanning"},
    {"hamming", "Hamming", "Hamming"},
    {"blackman", "Blackman", "Blackman"},
    {"rectangular", "Rectangular", "Rectangular"},
};

// The option names as a refusal lists them.
constexpr const char* kWindowOptionList = "hann, hamming, blackman or rectangular";

constexpr bool is_window_type(int code) { return code >= 0 && code < kWindowTypes; }

// The code of option name `name`, or -1 when no window has that name.
inline int window_type_of(const char* name) {
    for (int t = 0; t < kWindowTypes; ++t)
        if (std::strcmp(name, kWindowNames[t].option) == 0) return t;
    return -1;
}
