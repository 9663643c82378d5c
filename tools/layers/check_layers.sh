#!/usr/bin/env bash
# The layer rule of the sources, checked: every #include "..." of pc/,
# bbsad/ and dorvane/ must point down or sideways, never up, and no two files
# may include each other, however long the way round.
#
#   pc/                  the emulated PC: includes nothing of bbsad/ or dorvane/
#   bbsad/, dorvane/     the two programs: never include each other
#   dorvane/term/,       the caller's line and output; the board's files: only
#   dorvane/ra/          pc/, dorvane/run.h, dorvane/text.h and their own folder
#   dorvane/screens/     the same, and dorvane/term/ and dorvane/ra/
#   dorvane/door.h,      the door's main routine and the line's wiring: only
#   dorvane/term/line.h  dorvane/door.cpp and dorvane/main.cpp include them
#   tools/, tests/,      above everything: may include anything, and nothing
#   bench/, fuzz/        of pc/, bbsad/ or dorvane/ includes them
#
# A file and its header count as one node for cycles, so x.cpp including
# y.h while y.cpp includes x.h is a cycle too.
#
#   tools/layers/check_layers.sh [source dir]
# prints each include that breaks the rule, and exits 1 when there is one.
set -euo pipefail
cd "${1:-$(dirname "$0")/../..}"

# May a file of this folder include this header?
allowed() {
  local file=$1 header=$2 folder=${1%/*}
  [[ ${file%.*} == "${header%.*}" ]] && return 0  # a file's own header
  case $header in
    tools/* | tests/* | bench/* | fuzz/*)
      case $file in pc/* | bbsad/* | dorvane/*) return 1 ;; esac ;;
  esac
  case $header in
    dorvane/door.h | dorvane/term/line.h)
      case $file in dorvane/door.cpp | dorvane/main.cpp | tools/* | tests/* | bench/* | fuzz/*) ;;
        *) return 1 ;; esac ;;
  esac
  case $file in
    pc/*) [[ $header == pc/* ]] ;;
    bbsad/*) [[ $header == pc/* || $header == bbsad/* ]] ;;
    dorvane/term/* | dorvane/ra/*)
      [[ $header == pc/* || $header == dorvane/run.h || $header == dorvane/text.h ||
         $header == "$folder"/* ]] ;;
    dorvane/screens/*)
      [[ $header == pc/* || $header == dorvane/run.h || $header == dorvane/text.h ||
         $header == dorvane/term/* || $header == dorvane/ra/* || $header == dorvane/screens/* ]] ;;
    dorvane/*) [[ $header == pc/* || $header == dorvane/* ]] ;;
    *) return 0 ;;
  esac
}

# The node of a file for the cycle test: a source file stands for its header.
node() {
  REPLY=$1
  [[ $REPLY == *.cpp && -e ${REPLY%.cpp}.h ]] && REPLY=${REPLY%.cpp}.h
  return 0
}

faults=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"'
while IFS=: read -r file line text; do
  [[ $text =~ $include_line ]] || continue
  header=${BASH_REMATCH[1]}
  [[ -e $header ]] || continue  # a header beside the file, or a generated one
  if ! allowed "$file" "$header"; then
    echo "$file:$line: includes $header, which its layer may not include"
    faults=1
  fi
  node "$file"
  from=$REPLY
  node "$header"
  [[ $from == "$REPLY" ]] || echo "$from $REPLY" >>"$edges"
done < <(git ls-files -- '*.cpp' '*.h' | xargs grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' /dev/null)

if ! cycle=$(tsort "$edges" 2>&1 >/dev/null) || [[ -n $cycle ]]; then
  echo "include cycle:"
  grep -v 'input contains a loop' <<<"$cycle" | sed 's/^tsort: /  /'
  faults=1
fi
exit "$faults"
