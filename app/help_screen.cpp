// The help screen, drawn from the key table.
#include "app/help_screen.h"

#include <iostream>

#include "app/keys.h"
#include "corvane_version.h"

namespace {

// Builds the help text as a list of strings, the banner first and then one string per table entry,
// with a heading put in where the group changes. Printing only walks that list.
const char* const kBanner[] = {
    "\n=======================================================",
    " Corvane (v" CORVANE_VERSION ")",
    "=======================================================",
    " Psychoacoustic model 2 in AAC scalefactor bands, live",
    "-------------------------------------------------------",
};

// The heading each group starts with.
const char* group_heading(KeyGroup group) {
    switch (group) {
    case KeyGroup::Usage: return "[Usage]";
    case KeyGroup::Display: return "\n - display setting -";
    case KeyGroup::Recording: return "\n - a recording (corvane FILE) -";
    }
    return "";
}

}  // namespace

std::vector<std::string> help_screen_lines() {
    std::vector<std::string> lines(std::begin(kBanner), std::end(kBanner));
    for (size_t i = 0; i < kKeyCount; ++i) {
        // A repeated group gets a second heading, so the table must keep each group's entries
        // together. Testing i == 0 first avoids reading before the table.
        if (i == 0 || kKeys[i].group != kKeys[i - 1].group) lines.emplace_back(group_heading(kKeys[i].group));
        lines.emplace_back(kKeys[i].help);
    }
    // The banner guarantees a last string, even with an empty table.
    lines.back() += "\n";
    return lines;
}

void helpScreen() {
    for (const std::string& line : help_screen_lines()) {
        std::cerr << line << std::endl;
    }
}
