#!/usr/bin/env python3
"""System calls per 1,000 tiles from the summary of `strace -f -c -o FILE`.

    strace_counts.py FILE TILES LABEL

Prints one line with the total and the madvise calls, then the calls that happen at least once
per 100 tiles, most frequent first, with their failures. Counts do not depend on the machine's
load, so they compare across machines and runs where timings do not.
"""
import sys

path, tiles, label = sys.argv[1], int(sys.argv[2]), sys.argv[3]
calls = {}
for line in open(path):
    fields = line.split()
    if len(fields) < 5 or not fields[0][0].isdigit() or fields[-1] == "total":
        continue
    name = fields[-1]
    # % time, seconds, usecs/call, calls, [errors,] syscall
    count = int(fields[3])
    errors = int(fields[4]) if len(fields) == 6 else 0
    calls[name] = (count, errors)
per = lambda n: n * 1000 / tiles
total = sum(c for c, _ in calls.values())
print(f"{label}: {per(total):,.0f} system calls per 1,000 tiles, "
      f"madvise {per(calls.get('madvise', (0, 0))[0]):,.0f}")
frequent = sorted(((c, e, n) for n, (c, e) in calls.items() if per(c) >= 10), reverse=True)
print("  " + ", ".join(f"{n} {per(c):,.0f}" + (f" ({per(e):,.0f} failed)" if e else "")
                       for c, e, n in frequent))
