#!/usr/bin/env bash
# Guards the install rules and what they install: `cmake --install` into a
# temporary prefix gives exactly the expected files for the parts this build
# has; the desktop entry, the AppStream metadata, the manual pages and the
# icon pass their formats' own validators; the files agree with each other
# and with the one version number (desktop entry -> program and icon,
# metadata -> desktop entry, version in the metadata, the manual pages and
# the changelog); the compressed files are compressed as Debian wants them.
#
# Usage: tests/packaging/install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
. "$(dirname "$0")/../../scripts/lib.sh"
build=$1
src=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/corvane-install.XXXXXX")
prefix=$tmp/usr
# cmake --install writes build/install_manifest.txt, the list a user removes
# a real installation by: it is put back as it was.
manifest=$build/install_manifest.txt
[ -f "$manifest" ] && cp -p "$manifest" "$tmp/manifest.saved"
restore() {
  if [ -f "$tmp/manifest.saved" ]; then mv -f "$tmp/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$tmp"
}
trap restore EXIT

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
app=$(cache CORVANE_APP)
tools=$(cache CORVANE_FILE_TOOLS)
id=$(cache CORVANE_APPSTREAM_ID)
vampdir=$(cache CORVANE_VAMP_DIR)
python=$(cache CORVANE_PYTHON)
pydir=$(cache CORVANE_PYTHON_DIR)

fail=0
on() { case ${1^^} in ON | YES | TRUE | 1) return 0 ;; *) return 1 ;; esac; }

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"

# ---- the file list ----
doc=share/doc/corvane
expected=("$doc/README.md" "$doc/copyright" "$doc/changelog.gz" "$doc/docs/overlay.png" "$doc/docs/waterfall.png"
          "$doc/docs/vamp-sonic-visualiser.png" "$doc/docs/vamp-audacity.png" "$doc/docs/python-smr.png"
          "$doc/docs/nmr-view.png")
for page in architecture audio-servers file-tools python testing; do expected+=("$doc/docs/$page.md"); done
if on "$app"; then
  expected+=(bin/corvane share/applications/corvane.desktop share/icons/hicolor/scalable/apps/corvane.svg
             "share/metainfo/$id.metainfo.xml" share/man/man1/corvane.1.gz
             share/corvane/pipewire/corvane-44100.conf share/corvane/pipewire/corvane-48000.conf)
fi
if on "${tools:-OFF}"; then
  expected+=(bin/corvane-analyse share/man/man1/corvane-analyse.1.gz
             "$vampdir/corvane.so" "$vampdir/corvane.cat" "$vampdir/corvane.n3")
fi
if on "${python:-OFF}"; then
  module=corvane/$(cd "$build/python/corvane" && ls _core.*.so)
  expected+=("$pydir/$module")
  for f in __init__.py __init__.pyi py.typed _export.py corpus.py corpus.pyi; do expected+=("$pydir/corvane/$f"); done
  expected+=(share/doc/python3-corvane/copyright share/doc/python3-corvane/changelog.gz)
fi
printf '%s\n' "${expected[@]}" | sort >"$tmp/expected"
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$tmp/installed"
same_list() { diff -u "$tmp/expected" "$tmp/installed"; }
check "installs exactly the expected $(wc -l <"$tmp/expected") files" same_list

# ---- compression: gzip -9, no name, no time stamp ----
debian_gzip() {
  local f=$1 header
  header=$(od -An -tx1 -N10 "$f" | tr -d ' \n')
  # magic 1f8b, deflate 08, flags 00, mtime 0, extra flags 02 (best)
  [[ $header == 1f8b0800000000000203 ]] && gzip -t "$f"
}
for f in "$prefix"/share/man/man1/*.gz "$prefix"/share/doc/*/changelog.gz; do
  [ -f "$f" ] && check "${f#"$prefix"/} compressed with gzip -9n" debian_gzip "$f"
done

# ---- manual pages render without a warning ----
for page in "$prefix"/share/man/man1/*.1.gz; do
  [ -f "$page" ] || continue
  name=$(basename "$page" .1.gz)
  quiet_man() {
    local out
    out=$(MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null) && [ -z "$out" ] || { echo "$out"; return 1; }
    out=$(zcat "$1" | groff -ww -z -man 2>&1) && [ -z "$out" ] || { echo "$out"; return 1; }
  }
  check "$name(1): man --warnings and groff -ww are silent" quiet_man "$page"
  dated() { zcat "$1" | grep -q "^\.TH [A-Z-]* 1 \"[0-9-]*\" \"Corvane $version\""; }
  check "$name(1) is of version $version" dated "$page"
done

# ---- desktop entry, icon and AppStream metadata ----
if on "$app"; then
  desktop=$prefix/share/applications/corvane.desktop
  metainfo=$prefix/share/metainfo/$id.metainfo.xml
  icon=$prefix/share/icons/hicolor/scalable/apps/corvane.svg
  key() { sed -n "s/^$1=//p" "$desktop"; }
  check "desktop-file-validate passes corvane.desktop" desktop-file-validate "$desktop"
  exec_line=$(key Exec)
  check "the desktop entry starts the installed program" test -x "$prefix/bin/${exec_line%% *}"
  check "the desktop entry hands the program the file it opens" test "${exec_line#* }" = %f
  check "the desktop entry's icon is the installed one" test "$(key Icon).svg" = "$(basename "$icon")"
  valid_metainfo() { local out; out=$(appstreamcli validate --no-net "$1" 2>&1) || { echo "$out"; return 1; }; }
  check "appstreamcli validate --no-net passes the metadata" valid_metainfo "$metainfo"
  in_meta() { grep -qF -- "$1" "$metainfo"; }
  check "the metadata launches corvane.desktop" in_meta '<launchable type="desktop-id">corvane.desktop</launchable>'
  check "the metadata's release is version $version" in_meta "<release version=\"$version\""
  renders() {
    rsvg-convert -w 64 -h 64 "$icon" -o "$tmp/icon.png" && [ "$(identify -format '%wx%h' "$tmp/icon.png")" = 64x64 ]
  }
  check "the icon renders (rsvg-convert)" renders
fi

if on "${python:-OFF}"; then
  interpreter=$(cache CORVANE_PYTHON_EXECUTABLE)
  imports() {
    [ "$(cd "$tmp" && PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$prefix/$pydir" "$interpreter" -c \
        'import corvane; print(corvane.__version__, corvane.__file__, corvane._core.__file__)')" = \
      "$version $prefix/$pydir/corvane/__init__.py $prefix/$pydir/$module" ]
  }
  check "$interpreter imports the installed module, version $version" imports
fi

changelog_version() { zcat "$prefix/$doc/changelog.gz" | head -n 1 | grep -qxF "corvane ($version) unstable; urgency=medium"; }
check "the changelog's entry is version $version" changelog_version
exit "$fail"
