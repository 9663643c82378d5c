#!/usr/bin/env bash
# Shows that a change leaves every byte the same: records one scripted session
# with the programs of two folders ("before" and "after", each holding
# `dorvane` and `bbsad`) and compares the recordings file by file.
#
#   tools/recorder/compare.sh BEFORE_BIN_DIR AFTER_BIN_DIR [build dir]
#
# What build/tools/record_session records, with no option of the programs set:
# - the door on the sample board (<build>/examples/board), run as a board runs
#   it (`dorvane 1 38400`, the caller on a socket pair as DORVANE_LINE=fd:3, the
#   sysop's screen a pseudo-terminal of 80x25 with TERM=xterm), through a
#   session of 2, 8, Enter on each of the three lists (a page turned and ESC in
#   the caller list), back each time, and the quit entry's farewell to the end:
#   caller.bin (what the caller received), sysop.bin (what the sysop's terminal
#   received), door_exit; the same session again with
#   DORVANE_CALLER_CHARSET=utf-8 as caller_utf8.bin, sysop_utf8.bin and
#   door_utf8_exit. Each key goes out only when the reply to the one before has
#   reached the caller to its last text, the sysop's terminal has got the frame
#   drawn for it, and both have been quiet for 250 ms: the door draws the
#   sysop's screen only before a wait or a key read, so the bytes do not depend
#   on timing. door_steps.txt holds where in both recordings each key went
#   out, so that a difference is named by the step it falls in;
# - the intro on a pseudo-terminal of 80x25 for INTRO_SECONDS (6), then ESC and
#   its ending: intro_terminal.bin, intro.raw (SDL_AUDIODRIVER=disk: signed
#   16-bit stereo at 44100 Hz), intro_exit, and in intro_esc.txt how many bytes
#   of each there were when ESC was sent.
#
# The door's files must agree byte for byte. The intro's terminal and sound
# agree up to the ESC; after it they may differ, since the tick at which the
# intro reads the ESC can move: the comparison prints the first difference
# (for the sound as the time of the first differing sample) and how far after
# the ESC it lies. Exit status 0 when nothing changed, 1 when something did.
# The recordings stay in RECORD_DIR (<build>/recordings), before/ and after/.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 BEFORE_BIN_DIR AFTER_BIN_DIR [build dir]" >&2
  exit 2
fi
before="$(realpath "$1")"
after="$(realpath "$2")"
build="$(realpath "${3:-$root/build}")"
recorder="$build/tools/record_session"
out="${RECORD_DIR:-$build/recordings}"
seconds="${INTRO_SECONDS:-6}"
[ -x "$recorder" ] || { echo "$recorder is missing: build first (./build.sh)" >&2; exit 2; }
for dir in "$before" "$after"; do
  for program in dorvane bbsad; do
    [ -x "$dir/$program" ] || { echo "$dir/$program is missing" >&2; exit 2; }
  done
done

# A recording that is not whole (a reply that never showed its last text, a
# program that did not end) is still compared; only a recorder that could not
# run stops here. Descriptor 3 is kept free for the door's line.
record() {
  local status=0
  "$recorder" record "$1" "$build/examples/board" "$2" "$seconds" 3>&- || status=$?
  [ "$status" -le 1 ] || exit "$status"
  [ "$status" -eq 0 ] || echo "compare.sh: the recording in $2 is not whole (above)" >&2
}
rm -rf "$out/before" "$out/after"
mkdir -p "$out"
record "$before" "$out/before"
record "$after" "$out/after"
exec "$recorder" compare "$out/before" "$out/after"
