#!/usr/bin/env python3
"""System calls per 1,000 tiles, by call, from the summaries of `strace -f -c -o FILE`.

    strace_counts.py [--top N] TILES CLIENT CONNECTIONS FILE [CLIENT CONNECTIONS FILE ...]

Prints one Markdown table, a column per client: its connections, its total, madvise (memory
given back to the kernel, costly with many threads), then every call that is among the N most
frequent (default 12) of any client, most frequent first, with failures in brackets. Counts do
not depend on the machine's load, so they compare across machines and runs where timings do
not.
"""
import argparse
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from results import NAMES  # noqa: E402


def read_summary(path):
    calls = {}
    for line in open(path):
        fields = line.split()
        if len(fields) < 5 or not fields[0][0].isdigit() or fields[-1] == "total":
            continue
        # % time, seconds, usecs/call, calls, [errors,] syscall
        errors = int(fields[4]) if len(fields) == 6 else 0
        calls[fields[-1]] = (int(fields[3]), errors)
    return calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--top", type=int, default=12)
    parser.add_argument("tiles", type=int)
    parser.add_argument("runs", nargs="+", help="CLIENT CONNECTIONS FILE, repeated")
    args = parser.parse_args()
    if len(args.runs) % 3:
        parser.error("give CLIENT CONNECTIONS FILE for every client")
    runs = [(args.runs[i], args.runs[i + 1], read_summary(args.runs[i + 2]))
            for i in range(0, len(args.runs), 3)]
    per = lambda n: n * 1000 / args.tiles

    names = set()
    for _, _, calls in runs:
        names.update(sorted(calls, key=lambda n: calls[n][0], reverse=True)[:args.top])
    names.discard("madvise")
    order = sorted(names, key=lambda n: max(c.get(n, (0, 0))[0] for _, _, c in runs),
                   reverse=True)

    def cell(calls, name):
        count, errors = calls.get(name, (0, 0))
        return f"{per(count):,.0f}" + (f" ({per(errors):,.0f} failed)" if errors else "")

    print(f"System calls per 1,000 tiles (strace -f -c, {args.tiles:,} tiles):\n")
    print("| per 1,000 tiles | " + " | ".join(NAMES.get(c, c) for c, _, _ in runs) + " |")
    print("|" + "---|" * (len(runs) + 1))
    print("| connections | " + " | ".join(conns for _, conns, _ in runs) + " |")
    print("| total | " + " | ".join(f"{per(sum(c for c, _ in calls.values())):,.0f}"
                                     for _, _, calls in runs) + " |")
    for name in ["madvise"] + order:
        print(f"| {name} | " + " | ".join(cell(calls, name) for _, _, calls in runs) + " |")
    print()


if __name__ == "__main__":
    main()
