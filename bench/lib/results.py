#!/usr/bin/env python3
"""Tables of a benchmark's rounds, as Markdown that can go into docs/performance.md as it is.

    results.py RESULTS TILES [--limit TILES_PER_S] [--ratio CLIENT:REFERENCE ...]

RESULTS holds one line per client run (written by bench_run in nginx_tiles.sh):
    client round nanoseconds user-s system-s peak-kb connections load-before load-after
Prints every round (when there are several), then the medians per client with the load average around its runs, then
the ratios of the medians asked for. --limit adds each client's rate as a share of that many
tiles per second (workers / latency, the most a client with that many requests out can reach).
"""
import argparse
import statistics

# The clients as the tables name them (strace_counts.py uses the same).
NAMES = {
    "fetch-https": "orvelle-fetch, https",
    "mission-https": "mission, https",
    "curl-h2": "curl, https, HTTP/2",
    "curl-h1": "curl, https, --http1.1",
    "fetch-http": "orvelle-fetch, plain http",
    "mission-http": "mission, plain http",
    "curl-http": "curl, plain http",
}


def table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results")
    parser.add_argument("tiles", type=int)
    parser.add_argument("--limit", type=float)
    parser.add_argument("--ratio", action="append", default=[])
    args = parser.parse_args()

    runs = {}  # client -> [(round, seconds, cpu, peak_kb, connections, load_before, load_after)]
    for line in open(args.results):
        client, rnd, ns, user, system, kb, conns, before, after = line.split()
        runs.setdefault(client, []).append(
            (rnd, int(ns) / 1e9, float(user) + float(system), int(kb),
             None if conns == "-" else int(conns), before, after))
    if not runs:
        return
    tiles = args.tiles
    name = lambda client: NAMES.get(client, client)
    per_k = lambda cpu: cpu / tiles * 1000
    counted = any(r[4] is not None for rs in runs.values() for r in rs)

    header = ["client", "round", "tiles/s", "CPU s per 1,000 tiles", "peak memory"]
    header += ["connections"] if counted else []
    header += ["load before → after"]
    rows = []
    for client, rs in runs.items():
        for rnd, sec, cpu, kb, conns, before, after in rs:
            row = [name(client), rnd, f"{tiles / sec:,.0f}", f"{per_k(cpu):.3f}",
                   f"{kb / 1024:.1f} MB"]
            row += [str(conns)] if counted else []
            row += [f"{before} → {after}"]
            rows.append(row)
    rounds = max(len(rs) for rs in runs.values())
    if rounds > 1:
        print(f"{tiles:,} tiles, every round:\n")
        table(header, rows)
    med = {}
    for client, rs in runs.items():
        med[client] = (statistics.median(tiles / r[1] for r in rs),
                       statistics.median(per_k(r[2]) for r in rs),
                       statistics.median(r[3] / 1024 for r in rs),
                       statistics.median(r[4] for r in rs) if counted else None,
                       min(float(r[5]) for r in rs), max(float(r[6]) for r in rs))
    header = [f"{rounds} rounds, medians" if rounds > 1 else f"{tiles:,} tiles, 1 round",
              "tiles/s"]
    header += [f"÷ {args.limit:,.0f} tiles/s"] if args.limit else []
    header += ["CPU s per 1,000 tiles", "peak memory"]
    header += ["connections"] if counted else []
    header += ["load"]
    rows = []
    for client, (tps, cpu, mb, conns, low, high) in med.items():
        row = [name(client), f"{tps:,.0f}"]
        row += [f"{tps / args.limit:.2f}"] if args.limit else []
        row += [f"{cpu:.3f}", f"{mb:.1f} MB"]
        row += [f"{conns:.0f}"] if counted else []
        row += [f"{low:.2f}–{high:.2f}"]
        rows.append(row)
    table(header, rows)

    rows = []
    for pair in args.ratio:
        client, ref = pair.split(":")
        if client in med and ref in med:
            rows.append([f"{name(client)} ÷ {name(ref)}", f"{med[client][0] / med[ref][0]:.2f}",
                         f"{med[client][1] / med[ref][1]:.2f}",
                         f"{med[client][2] - med[ref][2]:+.1f} MB"])
    if rows:
        table(["ratio of the medians", "tiles/s", "CPU per tile", "peak memory (difference)"],
              rows)


if __name__ == "__main__":
    main()
