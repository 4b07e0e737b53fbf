#!/bin/sh
# strip(1) as Debian's dh_strip runs it: the symbols go, and so do the
# compiler's .comment and .note sections. scripts/package.sh sets it as
# CMAKE_STRIP for the package's build.
exec strip --remove-section=.comment --remove-section=.note "$@"
