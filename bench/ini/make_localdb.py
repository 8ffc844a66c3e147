#!/usr/bin/python3
"""Writes a local CD database of the jukebox's shape: CP932, CR LF, unquoted values,
one section per disc (hexadecimal disc key) and some song sections ("N..." identifiers)."""
import random
import sys

path = sys.argv[1]
discs = int(sys.argv[2]) if len(sys.argv) > 2 else 5000
rng = random.Random(932)
words = ["夜明け", "ソフト", "表現", "青い空", "Blue", "Moon", "ダンス", "風の歌", "Live", "旅路", "海", "ラブ"]
out = []
for d in range(discs):
    key = "%08X" % (0x00100000 + d * 7919)
    tracks = rng.randint(8, 18)
    artist = rng.choice(words) + " " + rng.choice(words)
    out.append("[%s]" % key)
    out.append("date=2009/05/10 12:34:%02d" % (d % 60))
    out.append("entryType=1")
    out.append("title=%s %s %d" % (rng.choice(words), rng.choice(words), d))
    out.append("artist=%s" % artist)
    out.append("numTracks=%d" % tracks)
    out.append("numplay=%d" % tracks)
    out.append("year=%d" % rng.randint(1970, 2009))
    out.append("genre=J-Pop")
    out.append("category=J-Pop")
    out.append("comment=ID=%d L=%s C=%s" % (d, rng.choice(words), rng.choice(words)))
    for t in range(tracks):
        out.append("%d=%s / %s %s %d" % (t, artist, rng.choice(words), rng.choice(words), t + 1))
    out.append("")
    if d % 10 == 0:
        out.append("[N%X]" % (0xABC000 + d))
        out.append("title=%s" % rng.choice(words))
        out.append("artist=%s" % artist)
        out.append("comment=\"M=single\"")
        out.append("")
with open(path, "wb") as f:
    f.write("\r\n".join(out).encode("cp932") + b"\r\n")
print("%s: %d discs, %d bytes" % (path, discs, sum(len(l.encode("cp932")) + 2 for l in out)))
print("last disc key: %08X" % (0x00100000 + (discs - 1) * 7919))
