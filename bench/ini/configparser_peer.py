#!/usr/bin/python3
"""The peer: Python's configparser reading one key from the same file, the whole file parsed
on each call, as IniReadString does."""
import configparser
import statistics
import sys
import time

path, section, key = sys.argv[1], sys.argv[2], sys.argv[3]
calls = int(sys.argv[4]) if len(sys.argv) > 4 else 10
times = []
value = None
for _ in range(calls):
    start = time.perf_counter()
    parser = configparser.RawConfigParser(strict=False, interpolation=None)
    with open(path, encoding="cp932", newline="") as f:
        parser.read_file(f)
    value = parser.get(section, key)
    times.append((time.perf_counter() - start) * 1000)
times.sort()
print("configparser      calls=%d  median=%.2f ms  min=%.2f ms  mean=%.2f ms  value=%s"
      % (calls, times[len(times) // 2], times[0], statistics.mean(times), value))
