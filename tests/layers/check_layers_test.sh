#!/usr/bin/env bash
# The layer check against includes planted in a scratch copy of the tree:
# each one that breaks the rule fails the check with its file, its line and
# the rule; the tree as it is, and a break inside a build tree, pass.
#
#   tests/layers/check_layers_test.sh [source dir]
set -euo pipefail
source_dir=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
check="$source_dir/tools/layers/check_layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The sources and nothing of the build trees, in a git repository of their
# own with every file tracked, so that an added file is one git does not know.
(cd "$source_dir" && find pc bbsad dorvane tools tests bench fuzz -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.awk' -o -name '*.sh' \) -print0 |
  tar -c --null -T - -f -) | tar -x -C "$scratch"
git -C "$scratch" init -q
git -C "$scratch" add -A

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Runs the check on the scratch tree; its output in $output, its status in $status.
run_check() {
  status=0
  output=$(bash "$check" "$scratch" 2>&1) || status=$?
}

run_check
[[ $status -eq 0 ]] || fail "the tree as it is breaks the rule: $output"

# Puts include_line into file as its line 2 (the file is made when it is not
# there), runs the check, and wants it to fail with "file:2: includes
# header: ..." naming the rule; then puts the file back.
probe() {
  local name=$1 file=$2 include_line=$3 header=$4 rule=$5
  local path="$scratch/$file" saved="$scratch/.saved"
  local existed=0
  if [[ -e $path ]]; then
    existed=1
    cp "$path" "$saved"
    sed -i "1a\\
$include_line" "$path"
  else
    printf '// A file git does not track.\n%s\n' "$include_line" >"$path"
  fi
  run_check
  if [[ $status -eq 0 ]]; then
    fail "$name: the check passed"
  elif ! grep -qF "$file:2: includes $header: $rule" <<<"$output"; then
    fail "$name: no line names $file:2, $header and the rule \"$rule\"; the check said:
$output"
  fi
  if ((existed)); then mv "$saved" "$path"; else rm "$path"; fi
}

probe "a quoted include with a relative path" dorvane/term/fossil.cpp \
  '#include "../screens/menu.h"' dorvane/screens/menu.h "dorvane/term/ and dorvane/ra/ include only"
probe "an angle include found on the include path" dorvane/term/fossil.cpp \
  '#include <dorvane/screens/menu.h>' dorvane/screens/menu.h "dorvane/term/ and dorvane/ra/ include only"
probe "a file git does not track" dorvane/term/untracked_probe.cpp \
  '#include "dorvane/screens/menu.h"' dorvane/screens/menu.h "dorvane/term/ and dorvane/ra/ include only"
probe "the Text type including the line's carrier" dorvane/text.h \
  '#include "dorvane/term/carrier.h"' dorvane/term/carrier.h "dorvane/text.h includes only the standard library"
probe "the run's values including a screen" dorvane/run.h \
  '#include "dorvane/screens/farewell.h"' dorvane/screens/farewell.h \
  "dorvane/run.h includes only dorvane/text.h"
probe "the door including the sound library" dorvane/session_log.cpp \
  '#include "pc/sound_device.h"' pc/sound_device.h "only bbsad/ includes pc/sound_device.h"
probe "the PC's own library including the sound library" pc/clock.cpp \
  '#include "pc/sound_device.h"' pc/sound_device.h "only bbsad/ includes pc/sound_device.h"

# A build tree is not the sources: what lies there is not checked.
mkdir -p "$scratch/build-probe/dorvane/term"
printf '#include "../screens/menu.h"\n' >"$scratch/build-probe/dorvane/term/fossil.cpp"
run_check
[[ $status -eq 0 ]] || fail "a file of a build tree was checked: $output"

((failures == 0)) && echo "every probe caught"
exit $((failures > 0))
