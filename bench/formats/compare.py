#!/usr/bin/python3
"""The engine's song lengths for FLAC, Ogg Vorbis, Opus and M4A (AAC, ALAC) against mutagen and
ffprobe on the corpus of make_corpus.py, in one run:
  - per tool and format: time per file (median, 95th percentile), how often the length is exact
    to the sample and within 1 ms of the true length, the largest error, and the bytes read from
    the song file per file (a second pass under strace: the bytes that read/pread64/readv calls
    on the song file's descriptor returned; the program's own libraries and other files are not
    counted);
  - ffprobe runs once per file, so its time holds a process start; it is also given less the
    median time of ffprobe on a WAV file of one frame (start, library loading, exit);
  - a check of the true lengths on every tenth file: a full decode by ffmpeg and by our engine;
  - CPU time (user + system, median of several runs) to decode a ten-minute file of each
    format: our engine into a buffer that is dropped against `ffmpeg -i <file> -f null -`.
Usage: compare.py <formats_bench> <corpus folder> <count per format> [decode runs, default 5]"""
import math
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

import mutagen

FORMATS = ["flac", "vorbis", "opus", "aac", "alac"]
NAMES = {"flac": "FLAC", "vorbis": "Ogg Vorbis", "opus": "Opus", "aac": "M4A AAC",
         "alac": "M4A ALAC"}
BYTES_SAMPLE = 200  # files per format measured under strace for ffprobe (one process each)

bench, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5

rows = {}
for line in open(os.path.join(folder, "truth.tsv"), encoding="utf-8"):
    path, fmt, encoder, src_rate, src_channels, src_frames, frames, rate, decoded, channels = \
        line.rstrip("\n").split("\t")
    if int(os.path.basename(path)[:4]) < count:
        rows[path] = {"fmt": fmt, "encoder": encoder, "src_rate": int(src_rate),
                      "src_channels": int(src_channels), "channels": int(channels),
                      "src_frames": int(src_frames), "frames": int(frames), "rate": int(rate),
                      "decoded": int(decoded)}
files = sorted(rows, key=lambda f: (FORMATS.index(rows[f]["fmt"]), f))
by_fmt = {fmt: [f for f in files if rows[f]["fmt"] == fmt] for fmt in FORMATS}
if any(len(by_fmt[fmt]) != count for fmt in FORMATS):
    sys.exit("the corpus is not complete; run make_corpus.py with this count first")

# Every tool sees the files in the page cache.
for f in files:
    with open(f, "rb") as fh:
        while fh.read(1 << 20):
            pass


def chunks(seq, n=500):
    for i in range(0, len(seq), n):
        yield seq[i:i + n]


# answers[tool][file] = (length: frames at a rate, or seconds; seconds taken)
answers = {}

# Ours: one process over all files, timed per file inside.
ours = {}
for part in chunks(files):
    out = subprocess.run([bench, "length", *part], capture_output=True, text=True,
                         check=True).stdout
    for line in out.splitlines():
        path, frames, rate, seconds = line.split("\t")
        ours[path] = ((int(frames), int(rate)) if frames else None, float(seconds))
answers["ruvobox"] = ours

mut = {}
for f in files:
    start = time.perf_counter()
    try:
        length = mutagen.File(f).info.length
    except Exception:
        length = None
    mut[f] = (length, time.perf_counter() - start)
answers[f"mutagen {mutagen.version_string}"] = mut

FFPROBE = ["ffprobe", "-v", "error", "-select_streams", "a:0",
           "-show_entries", "format=duration:stream=duration", "-of", "flat"]
fmt_dur, stream_dur = {}, {}
for f in files:
    start = time.perf_counter()
    p = subprocess.run(FFPROBE + [f], capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    found = dict(re.findall(r'^(format|streams\.stream\.0)\.duration="([0-9.]+)"$', p.stdout, re.M))
    fmt_dur[f] = (float(found["format"]) if "format" in found else None, elapsed)
    stream_dur[f] = (float(found["streams.stream.0"]) if "streams.stream.0" in found else None,
                     elapsed)
answers["ffprobe format=duration"] = fmt_dur
answers["ffprobe stream=duration"] = stream_dur

with tempfile.TemporaryDirectory() as work:
    tiny = os.path.join(work, "one_frame.wav")
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                    "anullsrc=r=44100:cl=stereo", "-frames:a", "1", "-af", "atrim=end_sample=1",
                    tiny], check=True)
    starts = []
    for _ in range(30):
        start = time.perf_counter()
        subprocess.run(FFPROBE + [tiny], capture_output=True)
        starts.append(time.perf_counter() - start)
    process_start = statistics.median(starts)

    # Bytes read from each song file, under strace.
    READ = re.compile(r'^(?:\d+\s+)?(?:read|pread64|readv|preadv)\(\d+<([^>]*)>.*\)\s+=\s+(\d+)$')

    def traced(argv):
        log = os.path.join(work, "strace.log")
        subprocess.run(["strace", "-f", "-qq", "-y", "-s", "0", "-e",
                        "trace=read,pread64,readv,preadv", "-o", log] + argv,
                       capture_output=True, check=True)
        got = {}
        for line in open(log, encoding="utf-8", errors="replace"):
            m = READ.match(line.rstrip("\n"))
            if m:
                got[m.group(1)] = got.get(m.group(1), 0) + int(m.group(2))
        return got

    read_bytes = {"ruvobox": {}, "mutagen": {}, "ffprobe": {}}
    for part in chunks(files):
        read_bytes["ruvobox"].update(traced([bench, "length", *part]))
        read_bytes["mutagen"].update(traced(
            ["/usr/bin/python3", "-c",
             "import sys, mutagen\nfor f in sys.argv[1:]:\n    mutagen.File(f)", *part]))
    for fmt in FORMATS:
        for f in by_fmt[fmt][:BYTES_SAMPLE]:
            read_bytes["ffprobe"].update(traced(FFPROBE + [f]))


def to_seconds(answer):
    if answer is None:
        return None
    return answer[0] / answer[1] if isinstance(answer, tuple) else answer


def judge(f, answer):
    """(exact to the sample, error in ms) of an answer; None when there is no answer."""
    r = rows[f]
    if answer is None:
        return None
    if isinstance(answer, tuple) and answer[1] == r["rate"]:
        exact = answer[0] == r["frames"]
    else:
        exact = round(to_seconds(answer) * r["rate"]) == r["frames"]
    return exact, (to_seconds(answer) - r["frames"] / r["rate"]) * 1000.0


def pct(values, q):
    s = sorted(values)
    return s[min(len(s) - 1, math.ceil(q * len(s)) - 1)]


print(f"{count} files per format, {len(files)} in all; true length = frames of a full decode "
      f"(see make_corpus.py); all files in the page cache")
print(f"ffprobe process start (ffprobe on a one-frame WAV, median of 30): "
      f"{process_start * 1000:.2f} ms; 'ms less start' subtracts it\n")
header = (f"{'format':<10} {'tool':<24} {'ms median':>9} {'p95':>7} {'less start':>10} "
          f"{'exact':>6} {'<=1ms':>6} {'max|err| ms':>11} {'none':>5} {'read/file':>10} "
          f"{'size/file':>10}")
print(header)
print("-" * len(header))
wrong = []
for fmt in FORMATS:
    fs = by_fmt[fmt]
    size = statistics.median(os.path.getsize(f) for f in fs)
    for tool, res in answers.items():
        times = [res[f][1] * 1000.0 for f in fs]
        judged = {f: judge(f, res[f][0]) for f in fs}
        ok = [j for j in judged.values() if j is not None]
        exact = sum(1 for j in ok if j[0])
        near = sum(1 for j in ok if abs(j[1]) <= 1.0)
        max_err = max((abs(j[1]) for j in ok), default=float("nan"))
        none = len(fs) - len(ok)
        less = (f"{statistics.median(times) - process_start * 1000:10.2f}"
                if tool.startswith("ffprobe") else f"{'':>10}")
        key = tool.split()[0]
        measured = [read_bytes[key][f] for f in fs if f in read_bytes[key]]
        reads = f"{statistics.median(measured):10.0f}" if measured else f"{'-':>10}"
        print(f"{NAMES[fmt]:<10} {tool:<24} {statistics.median(times):9.3f} "
              f"{pct(times, 0.95):7.3f} "
              f"{less} {100 * exact / len(fs):5.1f}% {100 * near / len(fs):5.1f}% "
              f"{max_err:11.3f} {none:5d} {reads} {size:10.0f}")
        if tool == "ruvobox":
            wrong += [(f, res[f][0]) for f, j in judged.items() if j is None or not j[0]]
    print()
print("exact = reported length rounded to the sample equals the true frames; read/file = median "
      f"bytes read from the song file (ffprobe: first {BYTES_SAMPLE} files of each format); "
      "size/file = median file size")

if wrong:
    print("\nFiles where our length is not the true length:")
    for f, answer in wrong:
        r = rows[f]
        print(f"  {f}: ours {answer}, true {r['frames']} at {r['rate']} Hz; {r['encoder']}, "
              f"source {r['src_frames']} frames at {r['src_rate']} Hz, {r['src_channels']} ch "
              f"(file {r['channels']} ch)")

# The true lengths, checked on every tenth file.
print("\nCheck of the true lengths on every tenth file (full decodes, frames):")
header = (f"{'format':<10} {'files':>5} {'reference = source':>19} {'ffmpeg = true':>14} "
          f"{'ffmpeg - true':>14} {'ruvobox = true':>15}")
print(header)
print("-" * len(header))
for fmt in FORMATS:
    fs = by_fmt[fmt][::10]
    out = subprocess.run([bench, "decode", *fs], capture_output=True, text=True, check=True).stdout
    engine = {}
    for line in out.splitlines():
        path, frames, failed = line.split("\t")
        engine[path] = int(frames) if frames and failed == "0" else None
    ff_diff = []
    for f in fs:
        dec = subprocess.Popen(["ffmpeg", "-v", "error", "-nostdin", "-i", f, "-map", "0:a:0",
                                "-c:a", "pcm_s16le", "-f", "s16le", "-"], stdout=subprocess.PIPE)
        total = 0
        while chunk := dec.stdout.read(1 << 20):
            total += len(chunk)
        dec.wait()
        ff_diff.append(total // (2 * rows[f]["channels"]) - rows[f]["frames"])
    same_rate = [f for f in fs if rows[f]["src_rate"] == rows[f]["rate"]]
    ref_src = sum(1 for f in same_rate if rows[f]["decoded"] == rows[f]["src_frames"])
    print(f"{NAMES[fmt]:<10} {len(fs):5d} {ref_src:>13}/{len(same_rate):<5} "
          f"{sum(1 for d in ff_diff if d == 0):>8}/{len(fs):<5} "
          f"{min(ff_diff):>6}..{max(ff_diff):<6} "
          f"{sum(1 for f in fs if engine[f] == rows[f]['frames']):>9}/{len(fs):<5}")
print("reference = source: the reference decoder's full decode gives the frames that went into "
      "the encoder\n(files whose rate the encoder kept; for AAC the reference decoder is ffmpeg)")

# Decoding CPU on the ten-minute files.
print(f"\nDecoding a ten-minute file (44.1 kHz stereo, Opus 48 kHz): CPU seconds (user + system), "
      f"median of {runs} runs")
header = f"{'format':<10} {'file':<28} {'ruvobox':>9} {'ffmpeg':>9} {'ratio':>7}"
print(header)
print("-" * len(header))


def child_cpu(argv):
    pid = os.spawnvp(os.P_NOWAIT, argv[0], argv)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        raise RuntimeError(f"{argv} failed")
    return usage.ru_utime + usage.ru_stime


for fmt in FORMATS:
    long_file = os.path.join(folder, "long", [n for n in os.listdir(os.path.join(folder, "long"))
                                              if n.startswith(f"ten_minutes_{fmt}.")][0])
    cpu = {"ours": [], "ffmpeg": []}
    devnull = os.open(os.devnull, os.O_WRONLY)
    saved = os.dup(1)
    for _ in range(runs):
        os.dup2(devnull, 1)
        try:
            cpu["ours"].append(child_cpu([bench, "decode", long_file]))
            cpu["ffmpeg"].append(child_cpu(["ffmpeg", "-v", "error", "-nostdin", "-i", long_file,
                                            "-f", "null", "-"]))
        finally:
            os.dup2(saved, 1)
    os.close(devnull)
    os.close(saved)
    a, b = statistics.median(cpu["ours"]), statistics.median(cpu["ffmpeg"])
    print(f"{NAMES[fmt]:<10} {os.path.basename(long_file):<28} {a:9.3f} {b:9.3f} {a / b:7.2f}")
