// The exit statuses every Corvane program shares: corvane-analyse and the
// live program end with these, so that scripts can tell the causes apart.
#pragma once

// Success; a file that could not be read or written (or an interrupted
// write); a command line that cannot be run.
constexpr int kExitOk = 0;
constexpr int kExitFile = 1;
constexpr int kExitUsage = 2;
