#!/usr/bin/env bash
# Batch mode end to end, saving on: the program parses a generated
# one-million-line raid log in a fresh folder, saves every fight in its
# session store and writes the reports. Prints lines per second and peak
# memory. The program runs pinned to one core.
#
#   bench/batch_bench.sh [LINES]
#
# Builds a Release build in build-bench-batch (BUILD_DIR to change it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

lines=${1:-1000000}
build=${BUILD_DIR:-build-bench-batch}
mkdir -p "$build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$build" -j "${JOBS:-3}" --target vantorel gen_log; } >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$build/src/app/vantorel" "$work/vantorel"
# The generated log's owner is Aeralyn.
log="$work/eq2log_Aeralyn.txt"
"$build/bench/gen_log" "$lines" "$log"
echo "log: $lines lines, $(du -h "$log" | cut -f1)"

cd "$work"
# The goal is for one core: the program runs pinned to one (CPUS to change).
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "${CPUS:-0}"); fi
start=$(date +%s.%N)
if [ -x /usr/bin/time ]; then
  "${pin[@]}" /usr/bin/time -v -o time.txt ./vantorel -web=false -file "$log" >out.txt 2>err.txt
  peak_kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt)
else
  # No GNU time: the shell's children's peak resident size via Python.
  "${pin[@]}" python3 - ./vantorel -web=false -file "$log" >out.txt 2>err.txt <<'PY'
import resource, subprocess, sys
code = subprocess.call(sys.argv[1:])
with open("peak.txt", "w") as f:
    f.write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
sys.exit(code)
PY
  peak_kib=$(cat peak.txt)
fi
end=$(date +%s.%N)

grep -E 'Parsing finished' out.txt | sed 's/^/program: /'
fights=$(ls data/sessions/*/ | grep -c '\.log\.gz$' || true)
seconds=$(echo "$end - $start" | bc -l)
printf 'fights saved: %s\n' "$fights"
printf 'wall time: %.2f s (start to exit, saving included)\n' "$seconds"
printf 'lines per second: %.0f\n' "$(echo "$lines / $seconds" | bc -l)"
printf 'peak memory: %.1f MiB\n' "$(echo "$peak_kib / 1024" | bc -l)"
