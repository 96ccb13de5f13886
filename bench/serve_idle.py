#!/usr/bin/env python3
"""Requests to orvelle-fetch serve while many other connections are idle or send their header a
byte at a time: the time to answer a request on a fresh connection (median and worst of some),
with none held, then with the idle and slow clients connected. Also the server's resident
memory before and after.

    python3 bench/serve_idle.py <orvelle-fetch> <source> <tile path> [idle=10000] [slow=100]

The source is served on a free loopback port and stopped at the end. Raises this process's
descriptor limit to its hard limit; the server raises its own.
"""
import os
import resource
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def timed_request(port, path):
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while True:
            block = s.recv(65536)
            if not block:
                break
            data += block
    elapsed = (time.perf_counter() - start) * 1000
    return elapsed, data.split(b" ", 2)[1] == b"200"


def measure(port, path, count=50):
    times = []
    for _ in range(count):
        ms, ok = timed_request(port, path)
        if not ok:
            raise SystemExit("a request was not answered 200")
        times.append(ms)
    return statistics.median(times), max(times)


def main():
    fetch, source, path = sys.argv[1:4]
    idle = int(sys.argv[4]) if len(sys.argv) > 4 else 10000
    slow = int(sys.argv[5]) if len(sys.argv) > 5 else 100
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    server = subprocess.Popen([fetch, "serve", source, "--port", "0"], stderr=subprocess.PIPE,
                              text=True)
    try:
        line = server.stderr.readline()
        port = int(line.split("http://127.0.0.1:")[1].split("/")[0])
        base_rss = rss_kb(server.pid)
        quiet = measure(port, path)
        held = []
        for _ in range(idle):
            held.append(socket.create_connection(("127.0.0.1", port)))
        stop = threading.Event()
        header = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n".encode()

        def trickle(s):
            i = 0
            while not stop.is_set() and i < len(header):
                try:
                    s.send(header[i:i + 1])
                except OSError:
                    return
                i += 1
                stop.wait(1.0)

        slow_sockets = [socket.create_connection(("127.0.0.1", port)) for _ in range(slow)]
        threads = [threading.Thread(target=trickle, args=(s,), daemon=True) for s in slow_sockets]
        for t in threads:
            t.start()
        time.sleep(2)
        busy = measure(port, path)
        busy_rss = rss_kb(server.pid)
        stop.set()
        print(f"| {idle} idle + {slow} slow-header connections | quiet: median {quiet[0]:.2f} ms,"
              f" worst {quiet[1]:.2f} ms | held: median {busy[0]:.2f} ms, worst {busy[1]:.2f} ms"
              f" | memory {base_rss // 1024} MB → {busy_rss // 1024} MB |")
        for s in held + slow_sockets:
            s.close()
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=30)


if __name__ == "__main__":
    main()
