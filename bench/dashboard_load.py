#!/usr/bin/env python3
"""The dashboard under load while a raid night streams in.

    python3 bench/dashboard_load.py [--program build-rel/src/app/vantorel]
        [--lines 300000] [--speed 50] [--http-seconds 120] [--no-baseline]

Build the program first (Release):
    cmake -B build-rel -DCMAKE_BUILD_TYPE=Release && cmake --build build-rel -j 3 --target vantorel

What it does, on the loopback address only:
1. Writes a raid night with the shared generator (../shared/bench/genlog.py
   beside the repository, seed 1), kept under build-rel/dashboard-load/.
2. Baseline: replays it with `vantorel -simulate -speed S` on a free port
   in a fresh folder, with no client at all, and takes the replay's lines
   per second from its completion line.
3. The same replay under load:
   - 50 WebSocket clients on /ws for the whole replay; 45 read everything
     (and say "hello" like a dashboard tab), 5 read their first message and
     then never read again, like a frozen tab;
   - 20 HTTP clients (keep-alive, gzip like a browser) asking in turn for
     /api/status, /api/live, /live and the page of a saved fight (the link
     of the first "encounter_end" seen) for --http-seconds;
   - 1,000 short WebSocket connections, opened and closed by 4 threads over
     the same time (half say goodbye with a close frame, half just drop
     the socket).
   Each group of clients runs in a process of its own, so that the
   clients' interpreter lock never shows as the server's latency. A
   sampler reads the program's resident memory and open file descriptors
   from /proc every 250 ms.
4. Prints the replay's lines per second against the baseline, latencies
   per route (median, p99), messages and "encounter_end"s per reading
   client against the fights that ended while they were connected, whether
   the frozen clients were dropped, memory (the goal compares the loaded
   run's peak with the baseline's, since the replay itself keeps fights in
   memory), and descriptors before, during and after (after: once every
   client is gone, waiting at most 30 s for the count to settle). Each
   goal gets PASS or FAIL.

With the defaults the whole run takes about seven minutes. The machine's
other load shows in every number: run it on a quiet machine, and more than
once, before reading much into a latency.

Every loop is bounded in count and in time; the whole run stops by itself.
The exit status is 0 when every goal passes, 1 otherwise.
"""

import argparse
import base64
import http.client
import json
import multiprocessing as mp
import os
import re
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLAYER = "Kaelin"

READERS = 45
FROZEN = 5
HTTP_CLIENTS = 20
SHORT_CONNECTIONS = 1000
SHORT_THREADS = 4
LINK_BYTES = 512  # room for a saved fight's link


# ---------------------------------------------------------------- helpers

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def find_generator():
    candidates = [os.path.join(ROOT, "..", "shared", "bench", "genlog.py")]
    try:
        common = subprocess.run(["git", "rev-parse", "--path-format=absolute", "--git-common-dir"], cwd=ROOT,
                                capture_output=True, text=True, timeout=10).stdout.strip()
        if common:
            candidates.append(os.path.join(os.path.dirname(common), "..", "shared", "bench", "genlog.py"))
    except (OSError, subprocess.SubprocessError):
        pass
    for c in candidates:
        if os.path.isfile(c):
            return os.path.abspath(c)
    sys.exit("genlog.py not found beside the repository (../shared/bench)")


def proc_memory(pid):
    """(resident KiB, peak resident KiB) of a process, or None."""
    try:
        with open(f"/proc/{pid}/status") as f:
            text = f.read()
    except OSError:
        return None
    rss = re.search(r"VmRSS:\s+(\d+)", text)
    hwm = re.search(r"VmHWM:\s+(\d+)", text)
    return (int(rss.group(1)), int(hwm.group(1))) if rss and hwm else None


def proc_fds(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None


def percentile(values, p):
    if not values:
        return float("nan")
    s = sorted(values)
    k = min(len(s) - 1, max(0, int(round(p / 100 * (len(s) - 1)))))
    return s[k]


def mib(kib):
    return kib / 1024


# ------------------------------------------------------------ the program

class Program:
    """One run of the program in a fresh folder; stdout is watched."""

    def __init__(self, exe, log, speed, work):
        self.dir = os.path.join(work, f"run-{os.getpid()}-{time.monotonic_ns()}")
        os.makedirs(os.path.join(self.dir, "run"), mode=0o700)
        shutil.copy2(exe, os.path.join(self.dir, "vantorel"))
        shutil.copy2(log, os.path.join(self.dir, f"eq2log_{PLAYER}.txt"))
        with open(os.path.join(self.dir, "config.json"), "w") as f:
            json.dump({"web_enabled": True}, f)
        self.port = free_port()
        env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(self.dir, "run"), HOME=self.dir)
        self.proc = subprocess.Popen(
            ["./vantorel", "-simulate", "-speed", str(speed), "-file", f"eq2log_{PLAYER}.txt", "-port",
             str(self.port)],
            cwd=self.dir, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, errors="replace")
        self.started = time.monotonic()
        self.listening = threading.Event()
        self.complete = threading.Event()
        self.complete_line = ""
        self.stderr_lines = []
        threading.Thread(target=self._watch_out, daemon=True).start()
        threading.Thread(target=self._watch_err, daemon=True).start()

    def _watch_out(self):
        for line in self.proc.stdout:
            if "Live Web Dashboard running at:" in line:
                self.listening.set()
            if line.startswith("[Simulation Complete]"):
                self.complete_line = line.strip()
                self.complete.set()

    def _watch_err(self):
        for line in self.proc.stderr:
            if len(self.stderr_lines) < 200:
                self.stderr_lines.append(line.rstrip())

    def wait_listening(self, seconds=30):
        if not self.listening.wait(seconds):
            self.stop()
            sys.exit("the dashboard did not start:\n" + "\n".join(self.stderr_lines))

    def lines_per_second(self):
        """Lines and seconds of the completion line."""
        m = re.search(r"Replayed ([\d,]+) lines in (\S+)", self.complete_line)
        if not m:
            return None
        lines = int(m.group(1).replace(",", ""))
        return lines, go_duration(m.group(2))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        shutil.rmtree(self.dir, ignore_errors=True)


def go_duration(text):
    """Seconds of a Go duration text such as 2m31.402s or 850ms."""
    total = 0.0
    for num, unit in re.findall(r"([\d.]+)(h|ms|µs|us|ns|m|s)", text):
        total += float(num) * {"h": 3600, "m": 60, "s": 1, "ms": 1e-3, "µs": 1e-6, "us": 1e-6, "ns": 1e-9}[unit]
    return total


class Sampler(threading.Thread):
    """Memory and descriptors of the program every 250 ms until stopped (or
    the bound of samples is reached)."""

    def __init__(self, pid, max_seconds):
        super().__init__(daemon=True)
        self.pid = pid
        self.max_samples = int(max_seconds * 4)
        self.halt = threading.Event()
        self.max_rss = 0
        self.peak = 0
        self.max_fds = 0

    def run(self):
        for _ in range(self.max_samples):
            if self.halt.is_set():
                break
            mem = proc_memory(self.pid)
            fds = proc_fds(self.pid)
            if mem:
                self.max_rss = max(self.max_rss, mem[0])
                self.peak = max(self.peak, mem[1])
            if fds:
                self.max_fds = max(self.max_fds, fds)
            self.halt.wait(0.25)


# -------------------------------------------------------- WebSocket client

class WSClosed(Exception):
    pass


class WebSocket:
    """A small client of the protocol, enough for the dashboard's socket."""

    def __init__(self, port, timeout=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        host = f"127.0.0.1:{port}"
        self.sock.sendall((f"GET /ws HTTP/1.1\r\nHost: {host}\r\nOrigin: http://{host}\r\n"
                           f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise WSClosed("closed during the handshake")
            self.buf += chunk
            if len(self.buf) > 65536:
                raise WSClosed("handshake too long")
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise WSClosed(head.split(b"\r\n", 1)[0].decode(errors="replace"))

    def send_text(self, text):
        self._send(0x1, text.encode())

    def _send(self, opcode, payload):
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([0x80 | opcode])
        if n < 126:
            head += bytes([0x80 | n])
        elif n < 65536:
            head += bytes([0x80 | 126]) + struct.pack("!H", n)
        else:
            head += bytes([0x80 | 127]) + struct.pack("!Q", n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def _need(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise WSClosed("connection closed")
            self.buf += chunk

    def recv_frame(self):
        """(opcode, payload) of the next whole message; pings answered."""
        parts = []
        while True:
            self._need(2)
            b0, b1 = self.buf[0], self.buf[1]
            n = b1 & 0x7F
            pos = 2
            if n == 126:
                self._need(4)
                n = struct.unpack("!H", self.buf[2:4])[0]
                pos = 4
            elif n == 127:
                self._need(10)
                n = struct.unpack("!Q", self.buf[2:10])[0]
                pos = 10
            self._need(pos + n)
            payload, self.buf = self.buf[pos:pos + n], self.buf[pos + n:]
            opcode = b0 & 0x0F
            if opcode == 0x9:
                self._send(0xA, payload)
                continue
            if opcode == 0xA:
                continue
            if opcode == 0x8:
                raise WSClosed("close frame")
            parts.append(payload)
            if b0 & 0x80:
                return opcode, b"".join(parts)

    def close(self, polite=True):
        try:
            if polite:
                self._send(0x8, struct.pack("!H", 1001))
            self.sock.close()
        except OSError:
            pass


class Reader(threading.Thread):
    """A dashboard tab that reads everything until told to stop."""

    def __init__(self, port, halt, deadline, link):
        super().__init__(daemon=True)
        self.port, self.halt, self.deadline, self.link = port, halt, deadline, link
        self.messages = 0
        self.ends = 0
        self.error = None
        self.ready = threading.Event()

    def run(self):
        try:
            ws = WebSocket(self.port)
            ws.send_text('{"action":"hello"}')
            ws.sock.settimeout(0.5)
        except (OSError, WSClosed) as e:
            self.error = f"connect: {e}"
            self.ready.set()
            return
        self.ready.set()
        try:
            while not self.halt.is_set() and time.monotonic() < self.deadline:
                try:
                    _, payload = ws.recv_frame()
                except socket.timeout:
                    continue
                for line in payload.split(b"\n"):
                    self.messages += 1
                    if line.startswith(b'{"action":"encounter_end"'):
                        self.ends += 1
                        if not self.link.value:
                            try:
                                url = json.loads(line)["data"].get("url", "")
                                self.link.value = url.encode()[:LINK_BYTES - 1]
                            except (ValueError, KeyError, AttributeError):
                                pass
        except (OSError, WSClosed) as e:
            if not self.halt.is_set():
                self.error = f"dropped: {e}"
        ws.close()


class Frozen:
    """A tab that reads its first message and then never reads again."""

    def __init__(self, port):
        self.ws = WebSocket(port)
        self.ws.send_text('{"action":"hello"}')
        self.ws.sock.settimeout(30)
        self.ws.recv_frame()

    def dropped(self):
        """Whether the server closed it: drain what it holds (bounded) and
        look for the close frame or the end of the stream."""
        self.ws.sock.settimeout(2)
        try:
            for _ in range(100000):
                self.ws.recv_frame()
        except (WSClosed, ConnectionError):
            return True
        except (socket.timeout, OSError):
            return False
        return False


# ------------------------------------------------------------- HTTP load
#
# Each group of clients runs in a process of its own, so that the clients'
# own interpreter lock never shows up as the server's latency.

def http_client(port, seconds, link, out):
    """One browser-like HTTP client asking for the routes in turn until the
    time is up; puts (route -> latencies, errors) on out."""
    results, errors = {}, []
    until = time.monotonic() + seconds
    conn = None
    routes = ["/api/status", "/api/live", "/live", "fight"]
    i = 0
    for _ in range(1_000_000):
        if time.monotonic() >= until:
            break
        route = routes[i % len(routes)]
        i += 1
        if route == "fight":
            route = link.value.decode()
            if not route:
                continue
        try:
            if conn is None:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            t0 = time.perf_counter()
            conn.request("GET", route, headers={"Accept-Encoding": "gzip"})
            res = conn.getresponse()
            res.read()
            dt = time.perf_counter() - t0
            key = "fight page" if route.startswith("/encounters/") else route
            results.setdefault(key, []).append(dt)
            if res.status != 200:
                errors.append(f"{route}: {res.status}")
            if res.will_close:
                conn.close()
                conn = None
        except (OSError, http.client.HTTPException) as e:
            errors.append(f"{route}: {e}")
            if conn is not None:
                conn.close()
            conn = None
    if conn is not None:
        conn.close()
    out.put((results, errors))


def short_sockets(port, count, seconds, out):
    """Opens and closes count WebSocket connections spread over the time;
    half say goodbye with a close frame, half drop the socket."""
    done, failures = [0], []
    lock = threading.Lock()

    def one_thread(n_conns):
        spacing = seconds / max(1, n_conns)
        until = time.monotonic() + seconds + 30
        for n in range(n_conns):
            if time.monotonic() >= until:
                break
            try:
                ws = WebSocket(port)
                if n % 2 == 0:
                    ws.send_text('{"action":"hello"}')
                ws.close(polite=(n % 2 == 0))
                with lock:
                    done[0] += 1
            except (OSError, WSClosed) as e:
                with lock:
                    failures.append(str(e))
            time.sleep(spacing)

    threads = [threading.Thread(target=one_thread, args=(count // SHORT_THREADS,), daemon=True)
               for _ in range(SHORT_THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(seconds + 60)
    out.put((done[0], failures))


def websocket_clients(port, seconds, link, ready, halt, out):
    """The 45 reading tabs and the 5 frozen ones, kept until halt (or the
    time is up). Puts the readers' counts and how many frozen tabs the
    server dropped."""
    stop = threading.Event()
    deadline = time.monotonic() + seconds
    readers = [Reader(port, stop, deadline, link) for _ in range(READERS)]
    for r in readers:
        r.start()
    for r in readers:
        r.ready.wait(15)
    frozen = []
    for _ in range(FROZEN):
        try:
            frozen.append(Frozen(port))
        except (OSError, WSClosed) as e:
            print(f"frozen client failed to connect: {e}", flush=True)
    ready.set()
    halt.wait(seconds)
    dropped = sum(1 for f in frozen if f.dropped())
    stop.set()
    for r in readers:
        r.join(5)
    for f in frozen:
        f.ws.close(polite=False)
    out.put(([(r.messages, r.ends, r.error) for r in readers], dropped, len(frozen)))


# ----------------------------------------------------------------- runs

def status(port):
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        conn.request("GET", "/api/status")
        body = conn.getresponse().read()
        conn.close()
        return json.loads(body)
    except (OSError, ValueError, http.client.HTTPException):
        return {}


def baseline(args, exe, log, work):
    p = Program(exe, log, args.speed, work)
    try:
        p.wait_listening()
        if not p.complete.wait(args.replay_limit):
            sys.exit("the baseline replay did not finish in time")
        mem = proc_memory(p.proc.pid)
        return p.lines_per_second(), mem
    finally:
        p.stop()


def loaded(args, exe, log, work):
    ctx = mp.get_context("fork")
    p = Program(exe, log, args.speed, work)
    out = {}
    procs = []
    try:
        p.wait_listening()
        pid, port = p.proc.pid, p.port
        time.sleep(0.5)
        out["fds_before"] = proc_fds(pid)
        out["mem_before"] = proc_memory(pid)
        sampler = Sampler(pid, args.replay_limit + args.http_seconds + 120)
        sampler.start()

        link = ctx.Array("c", LINK_BYTES)
        ready, halt = ctx.Event(), ctx.Event()
        ws_out, http_out, short_out = ctx.Queue(), ctx.Queue(), ctx.Queue()
        tabs = ctx.Process(target=websocket_clients,
                           args=(port, args.replay_limit + 60, link, ready, halt, ws_out), daemon=True)
        tabs.start()
        procs.append(tabs)
        ready.wait(30)
        ended_before = status(port).get("totalEncounters", 0)
        out["connected"] = status(port).get("connectedClients", 0)

        load = [ctx.Process(target=http_client, args=(port, args.http_seconds, link, http_out), daemon=True)
                for _ in range(HTTP_CLIENTS)]
        load.append(ctx.Process(target=short_sockets, args=(port, SHORT_CONNECTIONS, args.http_seconds, short_out),
                                daemon=True))
        for q in load:
            q.start()
        procs.extend(load)
        results, errors = {}, []
        for _ in range(HTTP_CLIENTS):
            res, errs = http_out.get(timeout=args.http_seconds + 120)
            for k, v in res.items():
                results.setdefault(k, []).extend(v)
            errors.extend(errs)
        out["short_done"], out["short_failures"] = short_out.get(timeout=120)
        out["results"], out["errors"] = results, errors

        if not p.complete.wait(max(1.0, args.replay_limit - (time.monotonic() - p.started))):
            print("the replay did not finish in time")
        time.sleep(3)  # the last fight's end reaches the tabs
        final = status(port)
        out["ended_total"] = final.get("totalEncounters", 0)
        out["ended_before"] = ended_before
        halt.set()
        out["readers"], out["frozen_dropped"], out["frozen"] = ws_out.get(timeout=60)
        for q in procs:
            q.join(10)
        out["replay"] = p.lines_per_second()

        # Descriptors once every client is gone (the server may take a
        # moment to see the last sockets close).
        after = None
        for _ in range(120):
            after = proc_fds(pid)
            if after is not None and after <= out["fds_before"]:
                break
            time.sleep(0.25)
        out["fds_after"] = after
        out["clients_after"] = status(port).get("connectedClients", -1)
        sampler.halt.set()
        sampler.join(2)
        out["mem_after"] = proc_memory(pid)
        out["max_rss"], out["peak"], out["max_fds"] = sampler.max_rss, sampler.peak, sampler.max_fds
        out["stderr"] = p.stderr_lines
        return out
    finally:
        for q in procs:
            if q.is_alive():
                q.kill()
        p.stop()


def verdict(ok):
    return "PASS" if ok else "FAIL"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--program", default=os.path.join(ROOT, "build-rel", "src", "app", "vantorel"))
    ap.add_argument("--lines", type=int, default=300000)
    ap.add_argument("--speed", type=float, default=50)
    ap.add_argument("--http-seconds", type=float, default=120)
    ap.add_argument("--replay-limit", type=float, default=900, help="longest wait for one replay, seconds")
    ap.add_argument("--no-baseline", action="store_true")
    args = ap.parse_args()

    exe = os.path.abspath(args.program)
    if not os.path.isfile(exe):
        sys.exit(f"{exe} not built; see the top of this script")
    work = os.path.join(ROOT, "build-rel", "dashboard-load")
    os.makedirs(work, exist_ok=True)
    log = os.path.join(work, f"night-{args.lines}.txt")
    if not os.path.isfile(log):
        print(f"writing a raid night of {args.lines:,} lines...", flush=True)
        with open(log + ".part", "wb") as f:
            subprocess.run([sys.executable, find_generator(), "--lines", str(args.lines), "--seed", "1",
                            "--player", PLAYER], stdout=f, check=True, timeout=1800)
        os.replace(log + ".part", log)

    base = None
    if not args.no_baseline:
        print(f"baseline: replaying at speed {args.speed:g} with no clients...", flush=True)
        base, base_mem = baseline(args, exe, log, work)
        print(f"  {base[0]:,} lines in {base[1]:.1f} s: {base[0] / base[1]:,.0f} lines/s; "
              f"peak memory {mib(base_mem[1]):.1f} MiB", flush=True)

    print(f"under load: {READERS} reading + {FROZEN} frozen WebSocket clients, {HTTP_CLIENTS} HTTP clients for "
          f"{args.http_seconds:g} s, {SHORT_CONNECTIONS} short WebSocket connections...", flush=True)
    r = loaded(args, exe, log, work)
    goals = []

    lines, secs = r["replay"] or (0, float("nan"))
    print(f"\nreplay: {lines:,} lines in {secs:.1f} s: {lines / secs:,.0f} lines/s")
    if base:
        loss = 1 - (lines / secs) / (base[0] / base[1])
        print(f"  baseline {base[0] / base[1]:,.0f} lines/s; speed lost {loss * 100:.1f} %  "
              f"[{verdict(loss < 0.10)}: under 10 %]")
        goals.append(loss < 0.10)

    print("\nrequest latency (ms):")
    print(f"  {'route':14} {'count':>7} {'median':>8} {'p99':>8} {'max':>8}")
    for route in ["/api/status", "/api/live", "/live", "fight page"]:
        v = r["results"].get(route, [])
        ms = [x * 1000 for x in v]
        print(f"  {route:14} {len(v):7} {statistics.median(ms) if ms else float('nan'):8.2f} "
              f"{percentile(ms, 99):8.2f} {max(ms) if ms else float('nan'):8.2f}")
    p99 = percentile([x * 1000 for x in r["results"].get("/api/status", [])], 99)
    print(f"  /api/status p99 {p99:.2f} ms  [{verdict(p99 < 50)}: under 50 ms]")
    goals.append(p99 < 50)
    errs = r["errors"]
    print(f"  failed requests: {len(errs)}" + (f" (first: {errs[0]})" if errs else ""))
    goals.append(not errs)

    readers = r["readers"]
    expected = r["ended_total"] - r["ended_before"]
    msgs = [m for m, _, _ in readers]
    ends = [e for _, e, _ in readers]
    broken = [err for _, _, err in readers if err]
    print(f"\nWebSocket: {r['connected']} clients connected at the start")
    print(f"  messages per reading client: min {min(msgs):,}, median {statistics.median(msgs):,.0f}, "
          f"max {max(msgs):,}")
    print(f"  encounter_end per reading client: min {min(ends)}, max {max(ends)}; fights ended while connected "
          f"{expected}  [{verdict(min(ends) >= expected and not broken)}: every reader gets every one]")
    goals.append(min(ends) >= expected and not broken)
    if broken:
        print(f"  reading clients that failed: {len(broken)} (first: {broken[0]})")
    print(f"  frozen clients dropped by the server: {r['frozen_dropped']} of {r['frozen']}  "
          f"[{verdict(r['frozen_dropped'] == r['frozen'])}]")
    goals.append(r["frozen_dropped"] == r["frozen"])
    print(f"  short connections opened and closed: {r['short_done']} of {SHORT_CONNECTIONS}"
          + (f"; failures {len(r['short_failures'])} (first: {r['short_failures'][0]})"
             if r["short_failures"] else ""))
    goals.append(r["short_done"] == SHORT_CONNECTIONS)

    before, after = r["mem_before"], r["mem_after"]
    print(f"\nmemory: resident before clients {mib(before[0]):.1f} MiB, highest {mib(r['max_rss']):.1f} MiB, "
          f"after {mib(after[0]):.1f} MiB; peak {mib(r['peak']):.1f} MiB")
    growth = mib(r["peak"] - before[0])
    line = f"  growth over the run {growth:.1f} MiB"
    if base:
        extra = mib(r["peak"] - base_mem[1])
        line += f"; peak above the baseline's ({mib(base_mem[1]):.1f} MiB): {extra:.1f} MiB"
        ok = extra < 50
    else:
        ok = growth < 50
    print(line + f"  [{verdict(ok)}: under 50 MiB]")
    goals.append(ok)
    print(f"file descriptors: before {r['fds_before']}, during (highest) {r['max_fds']}, after {r['fds_after']} "
          f"(clients the server still counts: {r['clients_after']})  "
          f"[{verdict(r['fds_after'] == r['fds_before'])}: back to the start]")
    goals.append(r["fds_after"] == r["fds_before"])
    if r["stderr"]:
        print("\nprogram's error output (first lines):")
        for line in r["stderr"][:10]:
            print("  " + line)
    print("\nall goals pass" if all(goals) else "\nsome goals FAIL")
    return 0 if all(goals) else 1


if __name__ == "__main__":
    sys.exit(main())
