#!/usr/bin/env bash
# Usage: scripts/screenshot.sh [--size WIDTHxHEIGHT] [PAGE] OUT.png [-- STUDIO-OPTIONS...]
#
# Starts the window on a virtual X display (Xvfb), shows PAGE (dashboard
# unless given: dashboard, tools, chats, transfer, export), waits until the
# window is idle and saves a PNG of it. --size sets the window's size (the
# default is 1380x860; 1120x720 is the smallest). Options after "--" go to
# the program, e.g. `-- --import FILE... --select 3` to fill the chats page
# first; QUENVARRO_PLAIN_WIDGETS=1 shows the plain widget kit. The program runs with a fresh,
# empty home folder, so the picture shows no personal state and the real
# settings are never touched; set QUENVARRO_HOME to use another one.
# QUENVARRO_STUDIO names the program to run (default: the release build,
# built first when missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

args=()
size_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  if [ "$1" = "--size" ] && [ $# -gt 1 ]; then size_args=(--size "$2"); shift 2; continue; fi
  args+=("$1"); shift
done
[ $# -gt 0 ] && shift  # the "--"
case ${#args[@]} in
  1) page=dashboard; out=${args[0]} ;;
  2) page=${args[0]}; out=${args[1]} ;;
  *) echo "usage: $0 [--size WIDTHxHEIGHT] [PAGE] OUT.png [-- STUDIO-OPTIONS...]" >&2; exit 2 ;;
esac

studio=${QUENVARRO_STUDIO:-$root/build/release/bin/quenvarro-studio}
if [ ! -x "$studio" ]; then
  make -C "$root" build >&2
fi
for tool in xvfb-run Xvfb xauth; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: $tool is missing; run scripts/install-deps.sh" >&2
    exit 1
  fi
done

mkdir -p "$(dirname "$out")"
out_abs=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QUENVARRO_HOME=${QUENVARRO_HOME:-$scratch/home}
mkdir -p "$QUENVARRO_HOME"
export XDG_RUNTIME_DIR=$scratch/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The program itself waits until it is idle, grabs its own window and quits.
timeout 120 xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24 -nolisten tcp" \
  env QT_QPA_PLATFORM=xcb "$studio" --page "$page" --screenshot "$out_abs" ${size_args[@]+"${size_args[@]}"} "$@"
echo "wrote $out_abs"
