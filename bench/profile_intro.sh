#!/usr/bin/env bash
# Counts the instructions the intro executes against those of the emulator
# alone rendering the same seconds of the song (valgrind's callgrind), thread
# by thread, and lists where the intro's sound thread spends them.
#   bench/profile_intro.sh [build dir] [seconds]     (build, 15)
# CPU seconds on a shared or virtual machine vary from run to run; the
# instruction counts do not, so they show what the intro adds to the emulator.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-15}
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The intro under callgrind on a pseudo-terminal, ESC after the given seconds.
python3 - "$build/bin/bbsad" "$work" "$seconds" <<'EOF'
import os, pty, select, sys, time
bbsad, work, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
pid, master = pty.fork()
if pid == 0:
    env = dict(os.environ, TERM="xterm", SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=f"{work}/intro.raw")
    os.execvpe("valgrind", ["valgrind", "--tool=callgrind", "--separate-threads=yes",
                            f"--callgrind-out-file={work}/intro.cg", bbsad], env)
def drain(until):
    while time.time() < until:
        r, _, _ = select.select([master], [], [], 0.1)
        if r:
            try:
                if not os.read(master, 65536): return
            except OSError: return
drain(time.time() + seconds)
os.write(master, b"\x1b")
drain(time.time() + 120)
os.waitpid(pid, 0)
EOF

# Everything the sound thread rendered, the exit's fade included (under
# valgrind the fade is not over before the device closes, so every sample
# came from the chip).
song_s=$(python3 -c "import os; print(round(os.path.getsize('$work/intro.raw') / 176400, 3))")
valgrind --tool=callgrind --callgrind-out-file="$work/alone.cg" \
  "$build/bench/emulator_alone" "$song_s" >/dev/null 2>&1

total() { callgrind_annotate "$1" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'; }
alone=$(total "$work/alone.cg")
echo "The emulator alone, $song_s s of the song: $alone instructions"
for f in "$work"/intro.cg-*; do
  n=$(total "$f")
  thread=$((10#${f##*-}))
  [ "$thread" -eq 1 ] && name="the intro's main thread" || name="the intro's thread $thread"
  printf '%s: %s instructions, %.3f times the emulator alone\n' "$name" "$n" \
    "$(python3 -c "print($n / $alone)")"
done
sound=$(for f in "$work"/intro.cg-*; do echo "$(total "$f") $f"; done | sort -n | tail -1 | cut -d' ' -f2)
echo
echo "Where the intro's sound thread spends its instructions:"
callgrind_annotate "$sound" 2>/dev/null | sed -n '/file:function/,$p' | sed -n '3,12p'
echo
# The row of the results table: every thread of the intro against the emulator.
all=0
for f in "$work"/intro.cg-*; do all=$((all + $(total "$f"))); done
python3 - "$all" "$alone" "$song_s" <<'EOF'
import sys
intro, alone, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
ratio = intro / alone
print(f"| intro instructions per second of the song (callgrind, every thread) | "
      f"{intro / seconds / 1e6:.1f} M | {alone / seconds / 1e6:.1f} M (emulator alone) | "
      f"{ratio:.3f} | at most 1.25 times | {'yes' if ratio <= 1.25 else '**no**'} | "
      f"(the figure itself) |")
EOF
