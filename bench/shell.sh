#!/usr/bin/env bash
# Desktop program start-up and memory, beside KeePassXC opening an empty database, on the
# same private Xvfb display in the same run. Start-up: from launch until the window shows
# a drawn page (the window's pixels are no longer one flat colour). Memory: PSS summed over
# the program's processes (WebKit's web and network processes included), 5 s after the
# first paint. Also the CPU time the program's processes used until the first paint: on a
# machine shared with other work the wall-clock figure mostly measures the wait for a core,
# while the CPU time is what the program itself asks for. PSS divides shared library pages
# among every process mapping them, so WebKit programs running beside the benchmark lower
# its memory figure; compare figures from one run only. Prints figures and ratios; never
# fails on a figure.
set -uo pipefail
source "$(dirname "$0")/../scripts/lib/common.sh"
source "$FERROLITH_ROOT/scripts/lib/xvfb.sh"
cd "$FERROLITH_ROOT"
B=${SHELL_BUILD:-build/shell}
ROUNDS=${ROUNDS:-3}
if [ ! -x "$B/ferrolith" ]; then echo "shell: build/shell/ferrolith not built (make shell)"; exit 0; fi

T=$(mktemp -d /tmp/ferrolith-bench.XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$T"; }
on_exit cleanup
xvfb_start || exit 0
export HOME=$T/home XDG_DATA_HOME=$T/data XDG_CACHE_HOME=$T/cache XDG_CONFIG_HOME=$T/config
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Milliseconds from $2 (start) until a visible window of pid $1 whose name matches $3 shows
# more than one colour; empty when it never does within 30 s. Sets MAPPED to the
# milliseconds until the window was first seen.
first_paint() {
  local pid=$1 start=$2 name=$3 w colours
  MAPPED=""
  for i in $(seq 600); do
    w=$(xdotool search --all --onlyvisible --pid "$pid" --name "$name" 2>/dev/null | head -1)
    if [ -n "$w" ]; then
      [ -z "$MAPPED" ] && MAPPED=$(( $(now_ms) - start ))
      colours=$(import -window "$w" -format '%k' info: 2>/dev/null || echo 0)
      [ "${colours:-0}" -gt 3 ] && { echo $(( $(now_ms) - start )); return; }
    fi
    sleep 0.02
  done
}
# PSS in KiB of a process and all of its descendants; each process's share is appended to
# $T/per-process as "<label> <command> <KiB>".
pss_tree() { # pid label
  local total=0 p kids kb
  local todo=("$1")
  while [ ${#todo[@]} -gt 0 ]; do
    p=${todo[0]}; todo=("${todo[@]:1}")
    kb=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null)
    total=$(( total + ${kb:-0} ))
    echo "$2 $(cat /proc/$p/comm 2>/dev/null | tr ' ' _) ${kb:-0}" >> "$T/per-process"
    kids=$(cat /proc/$p/task/*/children 2>/dev/null)
    for k in $kids; do todo+=("$k"); done
  done
  echo $total
}
# CPU milliseconds (user + system) used so far by a process and all of its descendants.
cpu_tree() { # pid
  local total=0 p kids s
  local todo=("$1")
  while [ ${#todo[@]} -gt 0 ]; do
    p=${todo[0]}; todo=("${todo[@]:1}")
    s=$(sed 's/.*) //' "/proc/$p/stat" 2>/dev/null | awk '{print $12 + $13}')
    total=$(( total + ${s:-0} ))
    kids=$(cat /proc/$p/task/*/children 2>/dev/null)
    for k in $kids; do todo+=("$k"); done
  done
  echo $(( total * 1000 / $(getconf CLK_TCK) ))
}
median() { tr ' ' '\n' | grep -v '^$' | sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print ""}'; }

LOAD=$(cut -d' ' -f1-3 /proc/loadavg)
printf 'benchpass\nbenchpass\n' | keepassxc-cli db-create -p "$T/empty.kdbx" >/dev/null 2>&1
have_kp=0; [ -f "$T/empty.kdbx" ] && command -v keepassxc >/dev/null && have_kp=1

f_times=() f_maps=() f_mem=() f_cpu=() k_times=() k_maps=() k_mem=() k_cpu=()
run_ferrolith() {
  rm -rf "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
  start=$(now_ms)
  "$B/ferrolith" 2>/dev/null & P=$!
  first_paint $P "$start" '^Ferrolith$' > "$T/t"; t=$(cat "$T/t")
  [ -n "$t" ] && f_cpu+=("$(cpu_tree $P)")
  sleep 5
  f_times+=("$t"); f_maps+=("$MAPPED"); f_mem+=("$(pss_tree $P ferrolith)")
  w=$(xdotool search --all --onlyvisible --pid $P --name '^Ferrolith$' | head -1)
  [ -n "$w" ] && [ -x "$B/close-window" ] && "$B/close-window" "$w"
  for i in $(seq 100); do kill -0 $P 2>/dev/null || break; sleep 0.1; done
  kill $P 2>/dev/null; wait $P 2>/dev/null
}
run_keepassxc() {
  rm -rf "$XDG_CONFIG_HOME/keepassxc" "$XDG_CACHE_HOME/keepassxc"
  start=$(now_ms)
  echo benchpass | keepassxc --pw-stdin "$T/empty.kdbx" >/dev/null 2>&1 & P=$!
  first_paint $P "$start" 'empty.kdbx - KeePassXC' > "$T/t"; t=$(cat "$T/t")
  [ -n "$t" ] && k_cpu+=("$(cpu_tree $P)")
  sleep 5
  k_times+=("$t"); k_maps+=("$MAPPED"); k_mem+=("$(pss_tree $P keepassxc)")
  kill $P 2>/dev/null; wait $P 2>/dev/null
}
# Launches alternate, and which program goes first alternates too, so neither always meets
# a warmer machine.
for round in $(seq "$ROUNDS"); do
  if [ $have_kp = 1 ] && [ $((round % 2)) = 0 ]; then run_keepassxc; run_ferrolith
  else run_ferrolith; [ $have_kp = 1 ] && run_keepassxc; fi
done

ft=$(echo "${f_times[*]}" | median); fm=$(echo "${f_mem[*]}" | median); fc=$(echo "${f_cpu[*]}" | median)
echo "load average at start: $LOAD"
echo "ferrolith: start to first paint ${ft:-n/a} ms (runs: ${f_times[*]}; window shown after ${f_maps[*]} ms), memory ${fm:+$((fm / 1024))} MiB PSS over its processes, CPU until first paint ${fc:-n/a} ms (runs: ${f_cpu[*]})"
if [ $have_kp = 1 ]; then
  kt=$(echo "${k_times[*]}" | median); km=$(echo "${k_mem[*]}" | median); kc=$(echo "${k_cpu[*]}" | median)
  echo "keepassxc: start to first paint ${kt:-n/a} ms (runs: ${k_times[*]}; window shown after ${k_maps[*]} ms), memory ${km:+$((km / 1024))} MiB PSS (empty database open), CPU until first paint ${kc:-n/a} ms (runs: ${k_cpu[*]})"
  [ -n "$ft" ] && [ -n "$kt" ] && [ "$kt" -gt 0 ] && awk -v a="$ft" -v b="$kt" 'BEGIN {printf "ratio start-up ferrolith/keepassxc: %.2f\n", a / b}'
  [ -n "$fm" ] && [ -n "$km" ] && [ "$km" -gt 0 ] && awk -v a="$fm" -v b="$km" 'BEGIN {printf "ratio memory ferrolith/keepassxc: %.2f\n", a / b}'
  [ -n "$fc" ] && [ -n "$kc" ] && [ "$kc" -gt 0 ] && awk -v a="$fc" -v b="$kc" 'BEGIN {printf "ratio CPU until first paint ferrolith/keepassxc: %.2f\n", a / b}'
else
  echo "keepassxc: not available, no comparison"
fi
echo "PSS per process, MiB (median over the runs):"
awk '{k=$1" "$2; v[k]=v[k]" "$3} END {for (k in v) print k, v[k]}' "$T/per-process" | sort | while read -r who comm rest; do
  m=$(echo "$rest" | median)
  awk -v w="$who" -v c="$comm" -v m="$m" 'BEGIN {printf "  %-10s %-18s %6.1f\n", w, c, m / 1024}'
done
exit 0
