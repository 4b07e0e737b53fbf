// Every key of the program in one table: its effect on the session and its
// help line. Main thread; the keys keep no state of their own.
#include "app/keys.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/session.h"

namespace {

// Turns key presses into changes of the session: a key is looked up by a linear scan of one table,
// and the function in its entry is called on the session passed in. Display keys mostly edit the
// settings, while the transport keys forward to the playback object and do nothing when there is
// none. The visible bandwidth is kept as a fraction of the Nyquist frequency, so its step, floor
// and default are worked out in Hz and divided by that frequency at each call.
constexpr float kBandStepHz = 1000.0f;
constexpr int kBandFloorHz = 4000;

// The floor in whole Hz: 4000, or the top of the spectrum below it.
int band_floor_hz(const ViewSettings& settings) {
    // With a top of 22050 Hz this gives 4000; with a top of 3000 Hz it gives 3000, which makes the
    // floor the whole range.
    return std::min(kBandFloorHz, static_cast<int>(settings.nyquist_hz()));
}

// A smaller skip means more frames shown, which is why the '+' key passes -1 and the '-' key +1.
// At either limit a further press changes nothing.
constexpr int32_t kMinFrameSkip = 1;
constexpr int32_t kMaxFrameSkip = 5;

constexpr float kRotateStep = 1.25f;      // degrees
constexpr float kElevationStep = 0.025f;  // radians
constexpr float kDistanceStep = 0.05f;

// 1 dB, in double; products and quotients are rounded back to float.
const double kGainFactor = std::pow(10.0, 0.05);

// The display window, the time window and the model's windows, all of one
// family.
void set_window(Session& s, WindowType type) {
    // The same type goes to the display, the settings and the model, so the picture and the
    // analysis keep using one window family.
    s.display.set_windows(type);
    // The comparison needs the old type, so it must come before the assignment below; after it,
    // the types would be equal and the playback would never be told. Pressing the key of the
    // current window does not notify it.
    if (s.playback && type != s.settings.windowType) s.playback->window_changed();
    s.settings.windowType = type;
    s.live.set_window(type);
}

// The band cursor, kept inside the bands in use (band 0 before start-up).
void move_band_cursor(Session& s, int32_t delta) {
    // The size is made signed before 1 is subtracted, so an empty band list gives -1 and then 0
    // instead of a huge unsigned number. With 49 bands the last index is 48, and a step up from
    // there stays at 48.
    const int32_t last = std::max(static_cast<int32_t>(s.live.bands().size()) - 1, 0);
    s.settings.bandCursor = std::clamp(s.settings.bandCursor + delta, 0, last);
}

void change_frame_skip(Session& s, int32_t delta) {
    const int32_t skip =
        std::clamp(s.shared.frameSkip.load(std::memory_order_relaxed) + delta, kMinFrameSkip, kMaxFrameSkip);
    // The load and the store are two separate steps, so a write by another thread between them
    // would be lost.
    s.shared.frameSkip.store(skip, std::memory_order_relaxed);
}

// Both gains move by the same factor, about 1.122, so the spectrum and the time signal keep their
// ratio apart from rounding. Twenty presses up multiply each by about 10, which is 20 dB.
void change_gain(ViewSettings& settings, bool up) {
    ViewSettings::View& v = settings.view;
    v.freqGain = static_cast<float>(up ? v.freqGain * kGainFactor : v.freqGain / kGainFactor);
    v.timeGain = static_cast<float>(up ? v.timeGain * kGainFactor : v.timeGain / kGainFactor);
}

void narrower(ViewSettings& settings) {
    float& bandWidth = settings.view.bandWidth;
    bandWidth = bandWidth - bandwidth_step(settings);
    // The test is made in whole Hz after the step. At a top of 22050 Hz, a width of 0.5 is 11025
    // Hz; seven presses lead to about 4025 Hz, and the eighth would give 3025 Hz, so the width is
    // set to exactly 4000 / 22050.
    if (static_cast<int>(settings.nyquist_hz() * bandWidth) < band_floor_hz(settings)) {
        bandWidth = bandwidth_floor(settings);
    }
}

void wider(ViewSettings& settings) {
    float& bandWidth = settings.view.bandWidth;
    bandWidth = bandWidth + bandwidth_step(settings);
    // The last step is cut short at the full range: with a top of 22050 Hz, going from 22000 Hz
    // would give 23000 Hz, and the width becomes 1.0.
    if (bandWidth > 1.0f) bandWidth = 1.0f;
}

void reset_view(Session& s) {
    // This replaces the whole view, gains and camera included, so the bandwidth must be set after
    // it. Settings outside the view, such as the window, the freeze and the log axis, stay as they
    // are.
    s.settings.view = ViewSettings::View{};
    s.settings.view.bandWidth = bandwidth_default(s.settings);
    s.shared.frameSkip.store(kDefaultFrameSkip, std::memory_order_relaxed);
}

// A recording's transport; the keys do nothing in the live program.
void pause_key(Session& s) {
    if (s.playback) s.playback->toggle_pause();
}
void frame_back(Session& s) {
    if (s.playback) s.playback->step(-1);
}
void frame_forward(Session& s) {
    if (s.playback) s.playback->step(+1);
}
void seek_back(Session& s) {
    if (s.playback) s.playback->seek_by(-FilePlayback::kSeekSeconds);
}
void seek_forward(Session& s) {
    if (s.playback) s.playback->seek_by(+FilePlayback::kSeekSeconds);
}
// A tenth of the file (rounded to whole frames) forward or back.
void tenth(Session& s, int direction) {
    if (!s.playback) return;
    // The minimum of 1 keeps the key working on very short files: 96 frames give a step of 10,
    // while 4 frames would round to 0 and give 1 instead.
    const int64_t step = std::max<int64_t>(1, std::llround(static_cast<double>(s.playback->frames()) / 10.0));
    // The target is not limited here: one step of 10 back from frame 3 passes -7 to seek_to.
    s.playback->seek_to(s.playback->position() + direction * step);
}
void to_start(Session& s) {
    if (s.playback) s.playback->seek_to(0);
}
void loop_key(Session& s) {
    if (s.playback) s.playback->toggle_loop();
}
// A reference pair's A/B: the other stream from the next block on.
void ab_key(Session& s) {
    // The new state is the opposite of what the playback reports, so no copy of it is kept here
    // that could drift. A recording without a pair ignores the key.
    if (s.playback && s.playback->pair()) s.playback->hear_reference(!s.playback->hearing_reference());
}

}  // namespace

// One line per key.
// clang-format off
const KeyEntry kKeys[] = {
    {"p", 0, "p", KeyGroup::Usage, " 'p' : toggle Psycho-acoustic model info display",
     [](Session& s) { s.settings.psycho = !s.settings.psycho; }},
    {"nN", 0, "n", KeyGroup::Usage, " 'n' : use haNning window for computing spectrum",
     [](Session& s) { set_window(s, kWindowHann); }},
    {"mM", 0, "m", KeyGroup::Usage, " 'm' : use haMming window for computing spectrum",
     [](Session& s) { set_window(s, kWindowHamming); }},
    {"kK", 0, "k", KeyGroup::Usage, " 'k' : use blacKman window for computing spectrum",
     [](Session& s) { set_window(s, kWindowBlackman); }},
    {"cC", 0, "c", KeyGroup::Usage, " 'c' : use reCtanglar window for computing spectrum",
     [](Session& s) { set_window(s, kWindowRectangular); }},
    {"1", 0, "1", KeyGroup::Usage, " '1' : spectrum gain boost", [](Session& s) { change_gain(s.settings, true); }},
    {"2", 0, "2", KeyGroup::Usage, " '2' : spectrum gain cut", [](Session& s) { change_gain(s.settings, false); }},
    {"qQ", 0, "q", KeyGroup::Usage, " 'q' : Quit this program", [](Session& s) { session_quit(s, 1); }},

    {"rR", 0, "r", KeyGroup::Display, " 'r' : Reset view point", reset_view},
    {"fF", 0, "f", KeyGroup::Display, " 'f' : Freezing display",
     [](Session& s) { s.settings.freeze = !s.settings.freeze; }},
    {"wW", 0, "w", KeyGroup::Display, " 'w' : toggle spectrum display (default: Waterfall on)",
     [](Session& s) { s.settings.waterfall = !s.settings.waterfall; }},
    {"lL", 0, "l", KeyGroup::Display, " 'l' : toggle Log axis (default: off)",
     [](Session& s) { s.settings.logAxis = !s.settings.logAxis; }},
    {"]", 0, "]", KeyGroup::Display, " ']' : increase spectrum bandwidth", [](Session& s) { wider(s.settings); }},
    {"[", 0, "[", KeyGroup::Display, " '[' : decrease spectrum bandwidth", [](Session& s) { narrower(s.settings); }},
    {"+", 0, "+", KeyGroup::Display, " '+' : increase display frame per second",
     [](Session& s) { change_frame_skip(s, -1); }},
    {"-", 0, "-", KeyGroup::Display, " '-' : decrease display frame per second",
     [](Session& s) { change_frame_skip(s, +1); }},
    {",", 0, ",", KeyGroup::Display, " ',' : band cursor one band down (or point at a band)",
     [](Session& s) { move_band_cursor(s, -1); }},
    {".", 0, ".", KeyGroup::Display, " '.' : band cursor one band up", [](Session& s) { move_band_cursor(s, +1); }},
    {"iI", 0, "i", KeyGroup::Display, " 'i' : toggle the band readout (default: on)",
     [](Session& s) { s.settings.readout = !s.settings.readout; }},
    {"sS", 0, "s", KeyGroup::Display, " 's' : Save the frame shown to corvane-YYYYmmdd-HHMMSS.csv and .png",
     [](Session& s) { s.settings.saveRequested = true; }},
    {"", GLUT_KEY_LEFT, "arrows", KeyGroup::Display, " [left arrow key] : move around to the Left",
     [](Session& s) { s.settings.view.rotate_y = s.settings.view.rotate_y + kRotateStep; }},
    {"", GLUT_KEY_RIGHT, "arrows", KeyGroup::Display, " [right arrow key] : move around to the Right",
     [](Session& s) { s.settings.view.rotate_y = s.settings.view.rotate_y - kRotateStep; }},
    {"", GLUT_KEY_UP, "arrows", KeyGroup::Display, " [up arrow key] : move Up",
     [](Session& s) { s.settings.view.view_z = s.settings.view.view_z + kElevationStep; }},
    {"", GLUT_KEY_DOWN, "arrows", KeyGroup::Display, " [down arrow key] : move Down",
     [](Session& s) { s.settings.view.view_z = s.settings.view.view_z - kElevationStep; }},
    {"", GLUT_KEY_PAGE_UP, "Page Up", KeyGroup::Display, " [page up key] : going closer",
     [](Session& s) { s.settings.view.distance = s.settings.view.distance - kDistanceStep; }},
    {"", GLUT_KEY_PAGE_DOWN, "Page Down", KeyGroup::Display, " [page down key] : going away",
     [](Session& s) { s.settings.view.distance = s.settings.view.distance + kDistanceStep; }},

    {"xX", 0, "x", KeyGroup::Recording, " 'x' : a stereo recording: show the other channel",
     [](Session& s) { if (s.live.channels() == 2) s.settings.channelShown = 1 - s.settings.channelShown; }},
    {" ", 0, "Space", KeyGroup::Recording, " [space key] : pause or resume sound and picture (at the end: play from the start)", pause_key},
    {"<", 0, "<", KeyGroup::Recording, " '<' : one frame back (pauses first)", frame_back},
    {">", 0, ">", KeyGroup::Recording, " '>' : one frame forward (pauses first)", frame_forward},
    {"bB", 0, "b", KeyGroup::Recording, " 'b' : 10 s back", seek_back},
    {"gG", 0, "g", KeyGroup::Recording, " 'g' : 10 s forward", seek_forward},
    {"jJ", 0, "j", KeyGroup::Recording, " 'j' : Jump a tenth of the file forward", [](Session& s) { tenth(s, +1); }},
    {"hH", 0, "h", KeyGroup::Recording, " 'h' : jump a tenth of the file back", [](Session& s) { tenth(s, -1); }},
    {"", GLUT_KEY_HOME, "Home", KeyGroup::Recording, " [home key] : to the start", to_start},
    {"oO", 0, "o", KeyGroup::Recording, " 'o' : loop at the end on/off", loop_key},
    {"aA", 0, "a", KeyGroup::Recording, " 'a' : with --reference: hear and show the reference or the test (A/B)", ab_key},
};
// clang-format on
const size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

const KeyEntry* key_of_char(unsigned char key) {
    // strchr also finds the terminating zero of a string, so without this test a zero character
    // would match the first entry.
    if (key == '\0') return nullptr;
    // The first match wins, so a character should appear in one entry only. Special keys have an
    // empty string here and match no character. Case counts: "nN" takes both, while "p" does not
    // take 'P'.
    for (const KeyEntry& e : kKeys)
        if (std::strchr(e.chars, key) != nullptr) return &e;
    return nullptr;
}

// Character entries carry a special code of 0, so they are passed over; otherwise a code of 0
// would return the first of them.
const KeyEntry* key_of_special(int key) {
    for (const KeyEntry& e : kKeys)
        if (e.special != 0 && e.special == key) return &e;
    return nullptr;
}

float bandwidth_step(const ViewSettings& settings) { return kBandStepHz / settings.nyquist_hz(); }

float bandwidth_floor(const ViewSettings& settings) {
    return static_cast<float>(band_floor_hz(settings)) / settings.nyquist_hz();
}

float bandwidth_default(const ViewSettings& settings) {
    // The floor wins when the top lies below 8000 Hz: at 6000 Hz it is 4000 / 6000, about 0.67,
    // which is more than the usual 0.5.
    return std::max(ViewSettings::View{}.bandWidth, bandwidth_floor(settings));
}

void key_apply(Session& session, unsigned char key) {
    if (const KeyEntry* e = key_of_char(key)) e->apply(session);
}

// Special keys need a lookup of their own because GLUT's codes overlap the character codes:
// GLUT_KEY_HOME is 106, which is also 'j' in ASCII.
void special_apply(Session& session, int key) {
    if (const KeyEntry* e = key_of_special(key)) e->apply(session);
}
