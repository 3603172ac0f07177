#!/usr/bin/env bash
# Batch mode end to end on a raid night with many fights, saving on, beside
# the reference parser on the same file.
#
#   bench/batch_bench.sh [--lines N] [--night LOG [--player NAME]] [--ref PATH]
#                        [--rounds R] [--road] [--program PATH] [--baseline PATH]
#
# The night: --night LOG measures that log file (its player named by
# --player, else by its name eq2log_<player>.txt); otherwise N lines
# (default 1,000,000) written by the shared generator (../shared/bench/
# genlog.py beside the repository, seed 1) when it is there, else by our
# own (bench/gen_log). Each round runs the program (`vantorel -web=false
# -file LOG` in a fresh folder, so every fight is saved) and then the
# reference parser; R rounds (default 3) alternate the two, first
# unpinned, then both pinned to one core (CPU, default 0). Printed:
# medians of wall time, CPU time (user+sys), lines per second, peak
# memory, bytes handed to write calls, the share of the program's wall
# time that comes after parsing ends (the saves it waits for and the
# reports), and the program's ratios to the reference (wall and CPU).
# --road also runs build/bench/road_bench on the same night. --program
# measures that executable instead of the one built here (an older build,
# to compare). --baseline runs another executable too, in every round just
# before the program, and prints its figures and the program's ratios to
# them: a before and after measured side by side.
#
# The reference parser: --ref names its executable, or a source folder
# with a Makefile that is copied under the build folder and built there;
# by default ../shared/bench/refparse. It needs libpcre2-dev, which only
# this benchmark uses (without it the program is measured alone).
# BUILD_DIR (default build-bench-batch) is the Release build; JOBS the
# build's parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

lines=1000000
rounds=3
road=0
program=""
baseline=""
nightArg=""
playerArg=""
refArg=""
while [ $# -gt 0 ]; do
  case "$1" in
    --night) nightArg=$(realpath "$2"); shift 2 ;;
    --night=*) nightArg=$(realpath "${1#*=}"); shift ;;
    --player) playerArg=$2; shift 2 ;;
    --player=*) playerArg=${1#*=}; shift ;;
    --ref) refArg=$(realpath "$2"); shift 2 ;;
    --ref=*) refArg=$(realpath "${1#*=}"); shift ;;
    --lines) lines=$2; shift 2 ;;
    --lines=*) lines=${1#*=}; shift ;;
    --rounds) rounds=$2; shift 2 ;;
    --rounds=*) rounds=${1#*=}; shift ;;
    --road) road=1; shift ;;
    --program) program=$(realpath "$2"); shift 2 ;;
    --program=*) program=$(realpath "${1#*=}"); shift ;;
    --baseline) baseline=$(realpath "$2"); shift 2 ;;
    --baseline=*) baseline=$(realpath "${1#*=}"); shift ;;
    [0-9]*) lines=$1; shift ;;
    *) echo "usage: $0 [--lines N] [--night LOG [--player NAME]] [--ref PATH] [--rounds R] [--road] [--program PATH] [--baseline PATH]" >&2
       exit 2 ;;
  esac
done

build=$(mkdir -p "${BUILD_DIR:-build-bench-batch}" && cd "${BUILD_DIR:-build-bench-batch}" && pwd)
# Another executable on a given night needs nothing built here.
if [ -n "$program" ] && [ -n "$nightArg" ] && [ "$road" = 0 ]; then
  :
elif ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$build" -j "${JOBS:-3}" --target vantorel gen_log road_bench; } >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  exit 1
fi

# The shared bench folder lies beside the main checkout; from a worktree,
# beside the checkout that owns the repository.
shared=""
common=$(git rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)
for dir in "$root/../shared/bench" ${common:+"$(dirname "$common")/../shared/bench"}; do
  if [ -d "$dir" ]; then shared=$(cd "$dir" && pwd); break; fi
done

# The night, given, or written once per size and kept in the build folder.
if [ -n "$nightArg" ]; then
  player=$playerArg
  if [ -z "$player" ]; then
    player=$(basename "$nightArg" | sed -n 's/^eq2log_\(.*\)\.txt$/\1/p')
  fi
  if [ -z "$player" ]; then echo "--night: name the log's player with --player" >&2; exit 2; fi
  lines=$(wc -l <"$nightArg")
  source="$nightArg"
elif [ -n "$shared" ] && [ -f "$shared/genlog.py" ]; then
  player=Kaelin
  night="$build/nights/genlog-$lines"
  source="genlog.py --seed 1"
else
  player=Aeralyn
  night="$build/nights/gen_log-$lines"
  source="bench/gen_log (no ../shared/bench/genlog.py)"
fi
if [ -n "$nightArg" ]; then
  log=$nightArg
else
  log="$night/eq2log_$player.txt"
fi
if [ ! -f "$log" ]; then
  mkdir -p "$night"
  if [ "$player" = Kaelin ]; then
    python3 "$shared/genlog.py" --lines "$lines" --seed 1 --player "$player" >"$log.part"
  else
    "$build/bench/gen_log" "$lines" "$log.part"
  fi
  mv "$log.part" "$log"
fi

ref=""
refSrc=""
if [ -n "$refArg" ] && [ -f "$refArg" ] && [ -x "$refArg" ]; then
  ref=$refArg
elif [ -n "$refArg" ]; then
  refSrc=$refArg
elif [ -n "$shared" ] && [ -d "$shared/refparse" ]; then
  refSrc="$shared/refparse"
fi
if [ -n "$ref" ]; then
  :
elif [ -n "$refSrc" ] && [ -d "$refSrc" ]; then
  if ! { printf '#include <pcre2.h>\n' | g++ -DPCRE2_CODE_UNIT_WIDTH=8 -E -x c++ - >/dev/null 2>&1; }; then
    echo "note: the reference parser needs libpcre2-dev (apt-get install libpcre2-dev); measuring the program alone"
  else
    rm -rf "$build/refparse"
    cp -r "$refSrc" "$build/refparse"
    if make -C "$build/refparse" >"$build/refparse.log" 2>&1; then
      ref="$build/refparse/refparse"
    else
      echo "note: the reference parser did not build (see $build/refparse.log); measuring the program alone"
    fi
  fi
else
  echo "note: no reference parser (${refSrc:-../shared/bench/refparse}); measuring the program alone"
fi

echo "night: $lines lines from $source, $(du -h "$log" | cut -f1)"
python3 - "${program:-$build/src/app/vantorel}" "$log" "$player" "$lines" "$rounds" "${CPU:-0}" "$ref" "$baseline" <<'PY'
import json, os, re, resource, shutil, statistics, subprocess, sys, tempfile, time

exe, log, player, lines, rounds, cpu, ref, base = sys.argv[1:9]
lines, rounds = int(lines), int(rounds)
work = tempfile.mkdtemp(prefix="batch-bench-")

def seconds(text):
    # A Go-style duration: "1m2.5s", "3.046s", "850ms".
    total = 0.0
    for n, unit in re.findall(r"([0-9.]+)(h|ms|µs|ns|m|s)", text):
        total += float(n) * {"h": 3600, "m": 60, "s": 1, "ms": 1e-3, "µs": 1e-6, "ns": 1e-9}[unit]
    return total

def measure(cmd, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    proc = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if proc.returncode != 0:
        sys.exit(f"{cmd[-1]} failed ({proc.returncode}):\n{proc.stderr.decode(errors='replace')}")
    cpu_s = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    # ru_maxrss of the children is the largest of any child so far: each
    # run is measured in a child of its own below.
    return wall, cpu_s, proc.stdout.decode(errors="replace")

def one(cmd, cwd):
    # A child process per run, so that its peak memory is its own.
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        wall, cpu_s, out = measure(cmd, cwd)
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        m = re.search(r"Parsing finished in (\S+?)\.? ", out)
        parse = seconds(m.group(1)) if m else float("nan")
        # A reaped child's I/O counts join its parent's: this process ran
        # nothing else.
        wchar = 0
        with open("/proc/self/io") as io:
            for row in io:
                if row.startswith("wchar:"):
                    wchar = int(row.split()[1])
        os.write(w, json.dumps([wall, cpu_s, peak, parse, wchar]).encode())
        os._exit(0)
    os.close(w)
    data = b""
    while chunk := os.read(r, 4096):
        data += chunk
    os.close(r)
    _, status = os.waitpid(pid, 0)
    if status != 0:
        sys.exit(1)
    return tuple(json.loads(data))

def program(pin, exe=exe):
    run = tempfile.mkdtemp(dir=work)
    shutil.copy2(exe, os.path.join(run, "vantorel"))
    got = one(pin + ["./vantorel", "-web=false", "-file", log], run)
    sessions = os.path.join(run, "data", "sessions")
    fights = sum(f.endswith(".log.gz") for d in os.listdir(sessions) for f in os.listdir(os.path.join(sessions, d)))
    shutil.rmtree(run)
    return got + (fights,)

def reference(pin):
    return one(pin + [ref, "--player", player, log], work)

with open(log, "rb") as f:  # the night in the page cache before the first run
    while f.read(1 << 24):
        pass

pins = [("unpinned", [])]
if shutil.which("taskset"):
    pins.append((f"pinned to core {cpu}", ["taskset", "-c", cpu]))
med = statistics.median
def row(name, runs):
    wall = med(x[0] for x in runs)
    after = med((x[0] - x[3]) / x[0] for x in runs)
    print(f"  {name:10} {wall:8.2f} {med(x[1] for x in runs):8.2f} {lines / wall:11,.0f}"
          f" {med(x[2] for x in runs) / 1024:9.1f} {med(x[4] for x in runs) / 1e6:10.1f}"
          + (f"   {after:.0%} of wall time after parsing" if len(runs[0]) > 5 else ""))

def ratios(name, a, b):
    # The ratio of medians, and the median of each round's ratio (the
    # runs of a round are side by side in time, so a load that comes and
    # goes weighs less on it).
    print(f"  {name:10} {med(x[0] for x in a) / med(y[0] for y in b):8.2f}"
          f" {med(x[1] for x in a) / med(y[1] for y in b):8.2f} {'':11}"
          f" {med(x[2] for x in a) / med(y[2] for y in b):9.2f}")
    print(f"  {'by round':10} {med(x[0] / y[0] for x, y in zip(a, b)):8.2f}"
          f" {med(x[1] / y[1] for x, y in zip(a, b)):8.2f}")

for label, pin in pins:
    a, b, c = [], [], []
    for _ in range(rounds):
        if base:
            c.append(program(pin, base))
        a.append(program(pin))
        if ref:
            b.append(reference(pin))
    print(f"\n{label}, {rounds} rounds, medians ({a[0][5]} fights saved; load {os.getloadavg()[0]:.1f}):")
    print(f"  {'':10} {'wall s':>8} {'CPU s':>8} {'lines/s':>11} {'peak MiB':>9} {'written MB':>10}")
    if c:
        row("baseline", c)
    row("vantorel", a)
    if b:
        row("refparse", b)
        ratios("ratio", a, b)
        if c:
            ratios("base/ref", c, b)
    if c:
        ratios("vs base", a, c)
shutil.rmtree(work)
PY

if [ "$road" = 1 ]; then
  echo
  "$build/bench/road_bench" --log="$log" --player="$player" --benchmark_min_time=3
fi
