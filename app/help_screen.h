// The help screen printed on standard error at start: the banner, then every
// key's line from the key table, by group.
#pragma once

#include <string>
#include <vector>

// The strings of the help screen, each printed followed by an end of line; a
// string may hold line breaks of its own (a group's heading starts with one,
// the last line ends with one).
std::vector<std::string> help_screen_lines();

// Writes them to standard error, each line flushed.
void helpScreen();
