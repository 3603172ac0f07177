#!/usr/bin/env bash
# A dashboard log import beside a batch run of the same night.
#
#   bench/import_bench.sh [--lines N] [--rounds R] [--program PATH]
#
# The night: N lines (default 1,000,000) written by bench/gen_log. Each
# round runs, in fresh folders so that every fight is new and saved:
#   batch   `vantorel -web=false -file NIGHT`, timed from start to exit;
#   import  `vantorel -file EMPTY -port P` (a batch run of an empty log,
#           whose dashboard stays up), then POST /encounters/import with
#           the night as its path, timed from the request until the status
#           route says the import finished (polled every 5 ms).
# The batch run's time includes its start and its report file; the
# import's, its session's saves (it ends once they are written).
# R rounds (default 5) alternate the two. Printed: each kind's median wall
# time and lines a second, the fights each saved, and the ratio of the
# import's median to the batch run's (the goal: 1.10 or below).
# BUILD_DIR (default build-bench-import) is the Release build; JOBS the
# build's parallel jobs; PORT (default 7290) the import runs' port.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

lines=1000000
rounds=5
program=""
while [ $# -gt 0 ]; do
  case "$1" in
    --lines) lines=$2; shift 2 ;;
    --lines=*) lines=${1#*=}; shift ;;
    --rounds) rounds=$2; shift 2 ;;
    --rounds=*) rounds=${1#*=}; shift ;;
    --program) program=$(realpath "$2"); shift 2 ;;
    --program=*) program=$(realpath "${1#*=}"); shift ;;
    *) echo "usage: $0 [--lines N] [--rounds R] [--program PATH]" >&2; exit 2 ;;
  esac
done

build=$(mkdir -p "${BUILD_DIR:-build-bench-import}" && cd "${BUILD_DIR:-build-bench-import}" && pwd)
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$build" -j "${JOBS:-3}" --target vantorel gen_log; } >"$build/build.log" 2>&1; then
  cat "$build/build.log"
  exit 1
fi

night="$build/nights/gen_log-$lines"
log="$night/eq2log_Aeralyn.txt"
if [ ! -f "$log" ]; then
  mkdir -p "$night"
  "$build/bench/gen_log" "$lines" "$log.part"
  mv "$log.part" "$log"
fi
echo "night: $lines lines from bench/gen_log, $(du -h "$log" | cut -f1)"

python3 - "${program:-$build/src/app/vantorel}" "$log" "$lines" "$rounds" "${PORT:-7290}" <<'PY'
import os, re, shutil, statistics, subprocess, sys, tempfile, time, urllib.parse, urllib.request

exe, log, lines, rounds, port = sys.argv[1:6]
lines, rounds, port = int(lines), int(rounds), int(port)
work = tempfile.mkdtemp(prefix="import-bench-")
base = f"http://127.0.0.1:{port}"

def fresh():
    run = tempfile.mkdtemp(dir=work)
    shutil.copy2(exe, os.path.join(run, "vantorel"))
    return run

def saved(run):
    sessions = os.path.join(run, "data", "sessions")
    if not os.path.isdir(sessions):
        return 0
    return sum(f.endswith(".log.gz") for d in os.listdir(sessions) for f in os.listdir(os.path.join(sessions, d)))

def batch():
    run = fresh()
    start = time.perf_counter()
    subprocess.run(["./vantorel", "-web=false", "-file", log], cwd=run, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    fights = saved(run)
    shutil.rmtree(run)
    return wall, fights

def get(path):
    with urllib.request.urlopen(base + path, timeout=30) as r:
        return r.status, r.read().decode(errors="replace")

def post(path, form):
    req = urllib.request.Request(base + path, data=urllib.parse.urlencode(form).encode(),
                                 headers={"Content-Type": "application/x-www-form-urlencoded"})
    with urllib.request.urlopen(req, timeout=30) as r:
        return r.read().decode(errors="replace")

def imported():
    run = fresh()
    empty = os.path.join(run, "eq2log_Bench.txt")
    open(empty, "w").close()
    with open(os.path.join(run, "config.json"), "w") as f:
        f.write('{"web_enabled":true}')
    proc = subprocess.Popen(["./vantorel", "-file", empty, "-port", str(port)], cwd=run,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(400):
            try:
                get("/api/status")
                break
            except OSError:
                time.sleep(0.05)
        start = time.perf_counter()
        body = post("/encounters/import", {"other": log, "min": "0"})
        if "import-progress" not in body:
            sys.exit("the import did not start:\n" + body)
        while True:
            _, body = get("/encounters/import/status")
            if "hx-trigger" not in body:
                break
            time.sleep(0.005)
        wall = time.perf_counter() - start
        if "Finished importing" not in body:
            sys.exit("the import did not finish:\n" + body)
        m = re.search(r"Added <b>(\d+)</b>", body)
        fights = int(m.group(1)) if m else -1
    finally:
        proc.terminate()
        proc.wait()
    shutil.rmtree(run)
    return wall, fights

with open(log, "rb") as f:  # the night in the page cache before the first run
    while f.read(1 << 24):
        pass

a, b = [], []
for _ in range(rounds):
    a.append(batch())
    b.append(imported())
med = statistics.median
bw, iw = med(x[0] for x in a), med(x[0] for x in b)
print(f"{rounds} rounds, medians:")
print(f"  {'':8} {'wall s':>8} {'lines/s':>11} {'fights':>7}")
print(f"  {'batch':8} {bw:8.2f} {lines / bw:11,.0f} {a[0][1]:7}")
print(f"  {'import':8} {iw:8.2f} {lines / iw:11,.0f} {b[0][1]:7}")
print(f"  import / batch: {iw / bw:.2f} (goal: 1.10 or below)")
shutil.rmtree(work)
PY
