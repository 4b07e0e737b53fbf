// The whole numbers of the programs' command lines (--hop, --bands, --rate),
// read one way for every program.
#pragma once

// A whole decimal number, nothing around it; false when there is anything
// else or it does not fit an int.
bool parse_int(const char* text, int& value);
