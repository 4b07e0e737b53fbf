#!/usr/bin/env bash
# Checks that every C and C++ source under version control is formatted as
# .clang-format says (clang-format from Debian); lists the files that are not,
# with the first lines that differ, and exits 1 for them. With --fix,
# formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=0
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f (scripts/check_format.sh --fix formats it)" >&2
    diff -u "$f" <(clang-format "$f") | sed -n '1,12p' >&2 || true
    bad=1
  fi
done
[ "$bad" -eq 0 ] && echo "format: ${#files[@]} files as .clang-format says"
exit "$bad"
