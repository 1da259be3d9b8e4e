#!/usr/bin/env python3
"""Slow, idle and downloading clients against tomelo-service and nginx in the same run.

For each server, over loopback only:
  1. downloads of a 200 MB file: one client (median of three) and eight at once;
  2. while IDLE idle connections, HEADS request heads sent a byte a second and READERS
     downloads read a byte a second are attached, a probe asks for a small reply (the
     service: the shelf request; nginx: a static file of the same size) PROBES times, each on
     a new connection, and the latencies are summed up (median, p99, worst); the server's
     resident memory before and while the clients are attached gives their cost each.

The clients come from many loopback addresses (127.0.x.y), as from many machines, so that
the service's cap of connections per address does not turn them away.

usage: service/bench/slow_clients_bench.py [--service build/bench/bin/tomelo-service]
           [--idle 1000] [--heads 100] [--readers 100] [--probes 400] [--size-mb 200]
"""
import argparse
import asyncio
import hashlib
import os
import re
import resource
import shutil
import socket
import sqlite3
import statistics
import subprocess
import tempfile
import time


def hexed(text):
    return text.encode().hex()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def total_rss_kb(pids):
    return sum(rss_kb(p) for p in pids)


def children(pid):
    """nginx: its master and its worker."""
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout
    return [pid] + [int(p) for p in out.split()]


class Target:
    def __init__(self, name, port, pids, probe, download, head):
        self.name, self.port, self.pids = name, port, pids
        self.probe, self.download, self.head = probe, download, head


def source(i):
    # 127.0.1.1, 127.0.1.2, ... : 25 connections per address.
    n = i // 25
    return "127.0.%d.%d" % (1 + n // 250, 1 + n % 250)


def raw_socket(address, receive_buffer=0):
    s = socket.socket()
    if receive_buffer:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    s.setblocking(False)
    s.bind((address, 0))
    return s


async def connect(loop, target, address, receive_buffer=0):
    s = raw_socket(address, receive_buffer)
    await loop.sock_connect(s, ("127.0.0.1", target.port))
    return s


async def exchange(loop, target, request, address):
    """One request on a new connection, read to the announced length."""
    s = raw_socket(address)
    try:
        await loop.sock_connect(s, ("127.0.0.1", target.port))
        await loop.sock_sendall(s, request)
        data = b""
        while True:
            chunk = await loop.sock_recv(s, 65536)
            if not chunk:
                break
            data += chunk
            end = data.find(b"\r\n\r\n")
            if end >= 0:
                m = re.search(rb"(?i)content-length:\s*(\d+)", data[:end])
                if m and len(data) >= end + 4 + int(m.group(1)):
                    break
        return data
    finally:
        s.close()


async def attack_and_probe(target, idle, heads, readers, probes):
    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    held = []
    counter = [0]

    def next_address():
        counter[0] += 1
        return source(counter[0])

    async def idle_client():
        s = await connect(loop, target, next_address())
        held.append(s)

    async def slow_head():
        address = next_address()
        while not stop.is_set():
            s = await connect(loop, target, address)
            try:
                for byte in target.head:
                    if stop.is_set():
                        break
                    await loop.sock_sendall(s, bytes([byte]))
                    await asyncio.sleep(1)
            except OSError:
                pass  # cut off by the server: come again, as an attacker would
            finally:
                s.close()

    async def slow_reader():
        address = next_address()
        while not stop.is_set():
            s = await connect(loop, target, address, receive_buffer=4096)
            try:
                await loop.sock_sendall(s, target.download)
                while not stop.is_set():
                    if not await loop.sock_recv(s, 1):
                        break
                    await asyncio.sleep(1)
            except OSError:
                pass
            finally:
                s.close()

    before = total_rss_kb(target.pids)
    # Attach in batches, so that the backlog is not the thing measured.
    for start in range(0, idle, 100):
        await asyncio.gather(*(idle_client() for _ in range(start, min(idle, start + 100))))
    tasks = [asyncio.create_task(slow_head()) for _ in range(heads)]
    tasks += [asyncio.create_task(slow_reader()) for _ in range(readers)]
    await asyncio.sleep(3)
    attached = total_rss_kb(target.pids)

    latencies, failures = [], 0
    for _ in range(probes):
        start = time.perf_counter()
        try:
            reply = await asyncio.wait_for(
                exchange(loop, target, target.probe, "127.0.0.1"), timeout=30)
            ok = reply.startswith(b"HTTP/1.1 200")
        except (OSError, asyncio.TimeoutError):
            ok = False
        latencies.append(time.perf_counter() - start)
        failures += not ok
        await asyncio.sleep(0.02)
    stop.set()
    for t in tasks:
        t.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)
    for s in held:
        s.close()
    latencies.sort()
    p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))]
    clients = idle + heads + readers
    return {
        "median_ms": statistics.median(latencies) * 1000,
        "p99_ms": p99 * 1000,
        "worst_ms": latencies[-1] * 1000,
        "failures": failures,
        "kb_each": (attached - before) / clients,
    }


def download_times(target_url_cmds, clients, runs):
    """Seconds for `clients` downloads at once (median of `runs`)."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        procs = [subprocess.Popen(cmd, stdout=subprocess.DEVNULL) for cmd in target_url_cmds[:clients]]
        for p in procs:
            if p.wait() != 0:
                raise SystemExit("a download failed: %s" % procs[0].args)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--service", default="build/bench/bin/tomelo-service")
    parser.add_argument("--idle", type=int, default=1000)
    parser.add_argument("--heads", type=int, default=100)
    parser.add_argument("--readers", type=int, default=100)
    parser.add_argument("--probes", type=int, default=400)
    parser.add_argument("--size-mb", type=int, default=200)
    args = parser.parse_args()
    if not shutil.which("nginx"):
        raise SystemExit("nginx is needed (Debian package nginx-light)")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    work = tempfile.mkdtemp(prefix="tomelo-slow-bench-")
    procs = []
    try:
        data = os.path.join(work, "data")
        subprocess.run([args.service, "--init", data, "--password-iterations", "1000"],
                       check=True, stdout=subprocess.DEVNULL)
        book = sqlite3.connect(os.path.join(data, "service.db")).execute(
            "select file from books where id = 1").fetchone()[0]
        library = os.path.join(data, "library")
        with open(os.path.join(library, book), "wb") as f:
            for _ in range(args.size_mb):
                f.write(os.urandom(1 << 20))
        for path in (work, data, library):
            os.chmod(path, 0o755)
        os.chmod(os.path.join(library, book), 0o644)

        out = open(os.path.join(work, "service.out"), "w+")
        service = subprocess.Popen(
            [args.service, "--data", data, "--port", "0", "--password-iterations", "1000"],
            stdout=out, stderr=subprocess.DEVNULL)
        procs.append(service)
        url = None
        for _ in range(100):
            out.seek(0)
            m = re.search(r"listening on (\S+)", out.read())
            if m:
                url = m.group(1)
                break
            time.sleep(0.1)
        service_port = int(url.rsplit(":", 1)[1])

        nginx_port = free_port()
        with open(os.path.join(work, "nginx.conf"), "w") as conf:
            conf.write("""daemon off;
worker_processes 1;
pid %(w)s/nginx.pid;
error_log %(w)s/nginx-error.log;
worker_rlimit_nofile 16384;
events { worker_connections 8192; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path %(w)s/nginx-body;
  server { listen 127.0.0.1:%(p)d backlog=4096; root %(lib)s; }
}
""" % {"w": work, "p": nginx_port, "lib": library})
        nginx = subprocess.Popen(["nginx", "-c", os.path.join(work, "nginx.conf"), "-p", work])
        procs.append(nginx)
        time.sleep(0.5)

        # Sign in as the program does.
        digest = hashlib.md5(b"demo1234").hexdigest()
        query = "deviceid=%s&username=%s&password=%s&resolution=%s&devicetype=%s&os=%s&version=%s" % (
            hexed("00-1A-2B-3C-4D-5E"), hexed("demo"), hexed(digest), hexed("1920x1080"),
            hexed("PC"), hexed("Bench"), hexed("111"))
        reply = subprocess.run(["curl", "-s", "--data-binary", query, url + "/client/register"],
                               capture_output=True, check=True).stdout.decode()
        userid = bytes.fromhex(reply[4:].split(" ")[0]).decode()
        session = "deviceid=%s&userid=%s&version=%s" % (
            hexed("00-1A-2B-3C-4D-5E"), hexed(userid), hexed("111"))
        shelf_query = session
        book_query = session + "&bookid=%s&location=%s" % (hexed("1"), hexed("0"))

        def post(path, body):
            return ("POST %s HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n"
                    "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\n\r\n%s"
                    % (path, len(body), body)).encode()

        # A static file for nginx's probe, as large as the shelf reply.
        shelf_size = len(subprocess.run(["curl", "-s", "--data-binary", shelf_query,
                                         url + "/client/bookshelf"],
                                        capture_output=True, check=True).stdout)
        with open(os.path.join(library, "probe.bin"), "wb") as f:
            f.write(os.urandom(shelf_size))
        os.chmod(os.path.join(library, "probe.bin"), 0o644)
        targets = [
            Target("tomelo-service", service_port, [service.pid],
                   post("/client/bookshelf", shelf_query),
                   post("/client/book", book_query).replace(b"Connection: close\r\n", b""),
                   b"GET / HTTP/1.1\r\nHost: x\r\n\r\n"),
            Target("nginx", nginx_port, children(nginx.pid),
                   b"GET /probe.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                   ("GET /%s HTTP/1.1\r\nHost: x\r\n\r\n" % book).encode(),
                   b"GET / HTTP/1.1\r\nHost: x\r\n\r\n"),
        ]
        service_cmd = ["curl", "-s", "-o", "/dev/null", "--data-binary", book_query, url + "/client/book"]
        nginx_cmd = ["curl", "-s", "-o", "/dev/null", "http://127.0.0.1:%d/%s" % (nginx_port, book)]

        print("downloads of %d MB over loopback (seconds, median of 3)" % args.size_mb)
        for clients in (1, 8):
            s = download_times([service_cmd] * clients, clients, 3)
            n = download_times([nginx_cmd] * clients, clients, 3)
            print("  %d client(s) at once: tomelo-service %.3f, nginx %.3f, ratio %.2f"
                  % (clients, s, n, s / n))

        print("probe while %d idle connections, %d slow heads and %d slow readers are attached"
              % (args.idle, args.heads, args.readers))
        results = {}
        for target in targets:
            results[target.name] = asyncio.run(
                attack_and_probe(target, args.idle, args.heads, args.readers, args.probes))
            r = results[target.name]
            print("  %-15s median %.2f ms, p99 %.2f ms, worst %.2f ms, %d of %d failed, "
                  "%.1f KB per attached client" % (target.name, r["median_ms"], r["p99_ms"],
                                                  r["worst_ms"], r["failures"], args.probes,
                                                  r["kb_each"]))
        s, n = results["tomelo-service"], results["nginx"]
        print("  p99 ratio tomelo-service / nginx: %.2f" % (s["p99_ms"] / n["p99_ms"]))
    finally:
        for p in procs:
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
