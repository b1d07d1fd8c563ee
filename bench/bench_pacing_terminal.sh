#!/usr/bin/env bash
# Wall time of the pc preset's start-up survey in a real terminal (tmux) at
# --speed 1: from "Computing Relative Performance Index" appearing to the
# summary line replacing it. The benchmark loop takes 138 ticks (7.6 s) of
# virtual time, so this should read about 7.6 s.
# Usage: bench/bench_pacing_terminal.sh [path/to/memsift] [speed]
set -euo pipefail
memsift=${1:-build/release/host/memsift}
speed=${2:-1}
command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }
[ -x "$memsift" ] || { echo "no memsift binary at $memsift" >&2; exit 1; }
memsift=$(cd "$(dirname "$memsift")" && pwd)/$(basename "$memsift")
socket="memsift-pacing-$$"
t() { tmux -L "$socket" "$@"; }
trap 't kill-server 2>/dev/null || true' EXIT
t -f /dev/null new-session -d -s main -x 80 -y 25 "env LANG=C.UTF-8 TERM=screen $memsift --machine pc --speed $speed"
shown() { t capture-pane -p -t main | grep -q "$1"; }
until shown "Computing Relative"; do sleep 0.01; done
start=$(date +%s.%N)
until shown "Base memory:"; do sleep 0.01; done
end=$(date +%s.%N)
t send-keys -t main C-]
awk -v s="$start" -v e="$end" 'BEGIN { w = e - s; printf "survey on screen: %.2f s wall = %.1f BIOS ticks (reference: 138 ticks, 7.6 s)\n", w, w * 1193182 / 65536 }'
