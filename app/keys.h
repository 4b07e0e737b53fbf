// The keyboard: one table of every key, its effect on the session and its
// help line, from which the key callbacks dispatch and the help screen is
// drawn.
#pragma once

#include <cstddef>

struct Session;
struct ViewSettings;

// The help screen's groups, in its order.
enum class KeyGroup { Usage, Display, Recording };

struct KeyEntry {
    const char* chars;  // the characters that press it ("nN": both cases); "" for a special key
    int special;        // the GLUT special key code of a special key; 0 for a character key
    const char* name;   // its name in the README's and the manual page's key lists
    KeyGroup group;
    const char* help;  // its line on the help screen
    void (*apply)(Session& session);
};

// Every key, in the help screen's order.
extern const KeyEntry kKeys[];
extern const size_t kKeyCount;

// The entry of a character key or of a special key; nullptr for a key that
// does nothing but the callbacks' tail.
const KeyEntry* key_of_char(unsigned char key);
const KeyEntry* key_of_special(int key);

// The bandwidth keys' range at settings.sampleRate, as fractions of
// nyquist_hz(): `[` and `]` step by 1000 Hz; the floor is 4000 Hz, or the
// whole range when that is narrower. At 44 100 Hz: steps of 1000 / 22050 and
// the floor 4000 / 22050 (single precision).
float bandwidth_step(const ViewSettings& settings);
float bandwidth_floor(const ViewSettings& settings);
// The bandwidth reset and start-up give: 0.5, or the floor when it is higher.
float bandwidth_default(const ViewSettings& settings);

// The effect of a character key (of a GLUT special key) on the session,
// without the callbacks' camera and redisplay tail; a key not in the table
// does nothing.
void key_apply(Session& session, unsigned char key);
void special_apply(Session& session, int key);
