#!/usr/bin/env bash
# Sets everything up and then runs the programs or the tests.
#   ./build.sh          install what is missing, configure and build into build/
#   ./build.sh run      ... then run the door on the sample board, then the intro
#   ./build.sh test     ... then run every test
#   ./build.sh test-fast ... then only the tests that need no real time (seconds)
#   ./build.sh sanitize ... every test again, built with clang, ASan and UBSan into build-asan/
#   ./build.sh fuzz [S] build the fuzz targets with clang and run each S seconds (300)
#   ./build.sh bench    ... then run the benchmark suite (bench/run.sh; about four minutes)
#   ./build.sh format   reformat the sources with the project's .clang-format
#   ./build.sh format-check   fail, listing the files, when a source is not formatted
# WERROR=ON turns every compiler warning into an error (CI builds so).
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libncurses-dev
          libadplug-dev libbinio-dev libsdl2-dev libvterm-dev clang-format
          # the Debian packages and their checks (systemd-analyze for the
          # service, systemd-sysusers for its user), the manual pages' lint,
          # the screenshots' renderer, and what the recipes' tests run: a
          # socket activator, a telnet client, a DOS emulator, OpenSSH's
          # server and client
          dpkg-dev lintian mandoc ansilove systemd telnet dosbox
          openssh-server openssh-client
          # a minimal Debian root without systemd for the package test, and
          # logrotate for the recipe that rotates the session log
          debootstrap logrotate
          # the web page for callers: its font, the WebSocket bridge that
          # serves it, the browser its test runs, and for the HTTPS recipe a
          # web server in front of it with a certificate made for the test
          fonts-dejavu-core websockify chromium nginx openssl)

# Installs the Debian packages named that are not installed yet.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}
install_missing "${packages[@]}"
# npm fetches the web page's terminal as web/package-lock.json pins it. The
# machine's own Node.js may bring npm with it; Debian's npm otherwise.
command -v npm >/dev/null || install_missing npm

sources() { git ls-files -- '*.cpp' '*.h'; }
case "${1:-}" in
  format)
    sources | xargs clang-format -i
    exit 0
    ;;
  format-check)
    unformatted=$(sources | while read -r f; do
      clang-format "$f" | cmp -s - "$f" || echo "$f"
    done)
    if [ -n "$unformatted" ]; then
      echo "Not formatted as .clang-format says (./build.sh format mends it):" >&2
      echo "$unformatted" >&2
      exit 1
    fi
    exit 0
    ;;
  sanitize)
    # Built with clang, so that the programs and tests meet a second compiler.
    install_missing clang libclang-rt-14-dev
    CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWITH_SANITIZERS=ON \
      -DWERROR="${WERROR:-OFF}" >/dev/null
    cmake --build build-asan -j "$(nproc)"
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
    exit 0
    ;;
  fuzz)
    install_missing clang libclang-rt-14-dev
    exec fuzz/run.sh "${2:-300}"
    ;;
esac

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR="${WERROR:-OFF}" >/dev/null
cmake --build build -j "$(nproc)"

case "${1:-}" in
  run)
    echo "The door on the sample board (no caller on line). Keys: 2/8 or cursor keys, Enter."
    RA="$PWD/build/examples/board" DORVANE_LINE=none ./build/bin/dorvane 1 38400 || true
    echo "The intro. ESC ends it."
    ./build/bin/bbsad
    ;;
  test)
    ctest --test-dir build --output-on-failure -j "$(nproc)"
    ;;
  test-fast)
    ctest --test-dir build --output-on-failure -j "$(nproc)" -L fast
    ;;
  bench)
    install_missing valgrind
    bench/run.sh build
    ;;
  "") ;;
  *)
    echo "usage: $0 [run|test|test-fast|bench|sanitize|fuzz [seconds]|format|format-check]" >&2
    exit 2
    ;;
esac
