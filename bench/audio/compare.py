#!/usr/bin/python3
"""FileLength against ffprobe, mediainfo and mutagen on the MP3 corpus of make_corpus.sh:
time per file and error against the true length (frames of a full decode), per file kind;
then the bytes our length query reads per file, with and without a LAME header.
Usage: compare.py <audio_bench> <corpus folder>"""
import os
import statistics
import subprocess
import sys
import time

import mutagen.mp3

bench, folder = sys.argv[1], sys.argv[2]
rows = [line.rstrip("\n").split("\t") for line in open(f"{folder}/truth.tsv", encoding="utf-8")]
files = [r[0] for r in rows]
kind = {r[0]: r[1] for r in rows}
truth_ms = {r[0]: int(r[2]) * 1000.0 / int(r[3]) for r in rows}
encoded_ms = {r[0]: int(r[4]) * 1000.0 / 44100 for r in rows}

results = {}  # tool -> file -> (length ms or None, seconds)

# Ours: one process over all files, timed per file inside (as mutagen is).
out = subprocess.run([bench, "length", *files], capture_output=True, text=True, check=True).stdout
ours = {}
read_bytes = {}
for line in out.splitlines():
    path, ms, seconds, nbytes = line.split("\t")
    ours[path] = (float(ms) if ms else None, float(seconds))
    read_bytes[path] = int(nbytes)
results["ruvobox FileLength"] = ours

mut = {}
for f in files:
    start = time.perf_counter()
    try:
        length = mutagen.mp3.MP3(f).info.length * 1000.0
    except Exception:
        length = None
    mut[f] = (length, time.perf_counter() - start)
results["mutagen 1.46"] = mut

def per_process(argv_of, parse):
    res = {}
    for f in files:
        start = time.perf_counter()
        p = subprocess.run(argv_of(f), capture_output=True, text=True)
        elapsed = time.perf_counter() - start
        try:
            res[f] = (parse(p.stdout), elapsed)
        except ValueError:
            res[f] = (None, elapsed)
    return res

results["ffprobe"] = per_process(
    lambda f: ["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", f],
    lambda s: float(s.strip()) * 1000.0)
results["mediainfo"] = per_process(
    lambda f: ["mediainfo", "--Inform=General;%Duration%", f],
    lambda s: float(s.strip()))

kinds = ["cbr", "vbr", "cbr_no_header", "vbr_no_xing"]
print(f"{len(files)} files: " + ", ".join(f"{sum(1 for f in files if kind[f] == k)} {k}" for k in kinds))
print("error = reported length - true length (frames of a full decode), in ms\n")
header = f"{'tool':<20} {'kind':<12} {'ms/file':>9} {'mean |err|':>11} {'max |err|':>10} {'exact(<1ms)':>12} {'no answer':>10}"
print(header)
print("-" * len(header))
for tool, res in results.items():
    for k in kinds + ["all"]:
        fs = [f for f in files if k == "all" or kind[f] == k]
        times = [res[f][1] for f in fs]
        errs = [abs(res[f][0] - truth_ms[f]) for f in fs if res[f][0] is not None]
        missing = sum(1 for f in fs if res[f][0] is None)
        exact = sum(1 for e in errs if e < 1.0)
        mean_err = f"{statistics.mean(errs):.1f}" if errs else "-"
        max_err = f"{max(errs):.1f}" if errs else "-"
        print(f"{tool:<20} {k:<12} {statistics.mean(times) * 1000:9.2f} {mean_err:>11} {max_err:>10} "
              f"{exact:>8}/{len(fs):<3} {missing:>10}")
    print()
no_xing = [f for f in files if kind[f] in ("vbr_no_xing", "cbr_no_header")]
pad = statistics.mean(truth_ms[f] - encoded_ms[f] for f in no_xing)
print(f"(without a LAME header nothing tells the decoder the encoder delay and padding: a full decode of those"
      f" files is {pad:.1f} ms longer than what was encoded, on average)")

print("\nBytes read by ruvobox FileLength per file (the kernel's count, /proc/self/io rchar)")
header = f"{'kind':<14} {'files':>5} {'mean read':>10} {'max read':>10} {'mean file size':>15} {'read/size':>10}"
print(header)
print("-" * len(header))
for k in kinds:
    fs = [f for f in files if kind[f] == k]
    reads = [read_bytes[f] for f in fs]
    sizes = [os.path.getsize(f) for f in fs]
    print(f"{k:<14} {len(fs):>5} {statistics.mean(reads):10.0f} {max(reads):10d} {statistics.mean(sizes):15.0f}"
          f" {statistics.mean(r / s for r, s in zip(reads, sizes)):10.3f}")
