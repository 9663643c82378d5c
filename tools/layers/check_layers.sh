#!/usr/bin/env bash
# The layer rule of the sources, checked: every include of a source file in
# the tree points down or sideways, never up, and no two files include each
# other, however long the way round.
#
#   tools/, tests/,      above everything: may include anything, and nothing
#   bench/, fuzz/        of pc/, bbsad/ or dorvane/ includes them
#   dorvane/door.h,      the door's main routine and the line's wiring: only
#   dorvane/term/line.h  dorvane/door.cpp and dorvane/main.cpp include them
#   dorvane/             the door's start-up: pc/ and the rest of dorvane/
#   bbsad/               the intro: pc/ and bbsad/; never dorvane/
#   dorvane/screens/     pc/, dorvane/run.h, dorvane/text.h, dorvane/term/,
#                        dorvane/ra/ and its own folder
#   dorvane/term/,       the caller's line and output; the board's files: only
#   dorvane/ra/          pc/, dorvane/run.h, dorvane/text.h and their own folder
#   dorvane/run.h        the run's values: only dorvane/text.h and the standard
#                        library (run.cpp also pc/)
#   dorvane/text.h       the Text type: only the standard library
#   pc/                  the emulated PC: includes nothing of bbsad/ or dorvane/
#   pc/sound_device.h    the PC's sound, a library of its own (pc_sound) that
#                        only the intro links: only bbsad/ includes it
#
# Includes are read as the compiler reads them: "x.h" is looked for beside
# the including file and then on the include paths, <x.h> on the include
# paths only; the include paths are the source root, and tests/ for the
# programs whose CMakeLists add it (tests/, fuzz/, tools/recorder/). What is
# found nowhere in the tree is a system or generated header and is left
# alone. Every source file counts, tracked by git or not; build trees
# (build*/, a folder holding CMakeCache.txt) and hidden folders do not.
#
# A file and its header count as one node for cycles, so x.cpp including
# y.h while y.cpp includes x.h is a cycle too.
#
#   tools/layers/check_layers.sh [source dir]
# prints each include that breaks the rule as FILE:LINE: the include, and the
# rule it breaks; each cycle with the include of every step; exits 1 when
# there is one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "${1:-$here/../..}"

# The source files of the tree, without build trees and hidden folders.
folders=()
for entry in *; do
  [[ -d $entry && $entry != build* && ! -e $entry/CMakeCache.txt ]] && folders+=("$entry")
done
sources=$(mktemp)
trap 'rm -f "$sources"' EXIT
find "${folders[@]}" \( -type d \( -name '.?*' -o -name CMakeFiles \) -prune \) -o \
  -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' -o -name '*.inc' \) \
  -print | LC_ALL=C sort >"$sources"

# The rule and its check: layers.awk beside this script.
awk -f "$here/layers.awk" "$sources"
