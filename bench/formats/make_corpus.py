#!/usr/bin/python3
"""Makes the corpus of the formats benchmark: <count> files per format (FLAC, Ogg Vorbis, Opus,
M4A with AAC, M4A with ALAC) from generated sound (a tone and a little pink noise per channel),
0.3 to 60 seconds long (spread evenly on a log scale, so most are short; the frame counts are
odd ones), 44.1 or 48 kHz, mono, stereo or a few 5.1, 16 bits (a third of the FLAC and ALAC
files 24), through FFmpeg's encoders at several settings and the flac, oggenc and opusenc
programs. Every choice comes from a random generator seeded with the format and the file's
number, and the Ogg serial numbers and MP4 time stamps are fixed, so the same tools give the
same files.

Next to the files it writes truth.tsv, one line per file:
  path, format, encoder and settings, source rate, source channels, source frames (what went
  into the encoder), true frames, their rate, frames of the reference decoder's full decode,
  channels of the file (opusenc mixes 5.1 down to stereo at low bit rates)
The true frames are what a full decode gives, every sample written out as raw PCM and counted,
by the format's reference decoder: flac -d, oggdec (libvorbisfile), opusdec (libopusfile: the
pre-skip and the end trimming of the last granule position) and ffmpeg for ALAC. For AAC, whose
only decoder here (FFmpeg 5.1) also plays the encoder's padding after the edit list's end, they
are the source frames that the edit list records. Files and lines already there are kept: a
second run with the same count does nothing. It also makes one ten-minute file per format
(long/) for the decoding measurement.

Usage: make_corpus.py <folder> [count per format, default 1000]"""
import math
import os
import random
import subprocess
import sys
import tempfile

FORMATS = ["flac", "vorbis", "opus", "aac", "alac"]
EXT = {"flac": "flac", "vorbis": "ogg", "opus": "opus", "aac": "m4a", "alac": "m4a"}
LAYOUT = {1: "mono", 2: "stereo", 6: "5.1"}


def plan(fmt, i):
    """The generation parameters of file i of the format."""
    rng = random.Random(f"{fmt}-{i}")
    rate = rng.choice([44100, 48000])
    channels = rng.choices([1, 2, 6], weights=[25, 68, 7])[0]
    # 0.3 to 60 seconds, even on a log scale.
    frames = int(round(rate * math.exp(rng.uniform(math.log(0.3), math.log(60.0)))))
    if fmt == "flac":
        encoder = rng.choice(["ffmpeg -c:a flac -compression_level 0",
                              "ffmpeg -c:a flac -compression_level 5",
                              "ffmpeg -c:a flac -compression_level 8",
                              "ffmpeg -c:a flac -compression_level 12",
                              "flac -0", "flac -5", "flac -8"])
    elif fmt == "vorbis":
        encoder = rng.choice(["ffmpeg -c:a libvorbis -q:a 0", "ffmpeg -c:a libvorbis -q:a 3",
                              "ffmpeg -c:a libvorbis -q:a 6", "ffmpeg -c:a libvorbis -q:a 10",
                              "oggenc -q -1", "oggenc -q 2", "oggenc -q 5", "oggenc -q 8"])
    elif fmt == "opus":
        encoder = rng.choice(["ffmpeg -c:a libopus -b:a 24k", "ffmpeg -c:a libopus -b:a 64k",
                              "ffmpeg -c:a libopus -b:a 96k -vbr off",
                              "ffmpeg -c:a libopus -b:a 160k",
                              "opusenc --bitrate 32", "opusenc --bitrate 96",
                              "opusenc --bitrate 128 --hard-cbr"])
    elif fmt == "aac":
        encoder = rng.choice(["ffmpeg -c:a aac -b:a 96k", "ffmpeg -c:a aac -b:a 128k",
                              "ffmpeg -c:a aac -b:a 192k", "ffmpeg -c:a aac -b:a 256k",
                              "ffmpeg -c:a aac -q:a 1.5"])
        if rng.random() < 0.5:
            encoder += " -movflags +faststart"
    else:
        encoder = "ffmpeg -c:a alac"
        if rng.random() < 0.5:
            encoder += " -movflags +faststart"
    bits = 24 if fmt in ("flac", "alac") and rng.random() < 0.3 else 16
    return {"bits": bits, "rate": rate, "channels": channels, "frames": frames, "encoder": encoder,
            "freq": rng.randint(110, 880), "serial": rng.randint(1, 2**31 - 1)}


def source_args(rate, channels, frames, freq, seed, bits):
    """ffmpeg input arguments for the generated sound of exactly frames frames: per channel a
    tone plus a little pink noise (so lossless files are about as large as music)."""
    fmt = "s32" if bits == 24 else "s16"
    parts = []
    for c in range(channels):
        parts.append(f"sine=f={freq + 37 * c}:r={rate}[s{c}];"
                     f"anoisesrc=r={rate}:a=0.05:c=pink:seed={seed + c}[n{c}];"
                     f"[s{c}][n{c}]amix=inputs=2:normalize=0[c{c}]")
    inputs = "".join(f"[c{c}]" for c in range(channels))
    graph = ";".join(parts) + (f";{inputs}join=inputs={channels}:channel_layout={LAYOUT[channels]},"
                               if channels > 1 else f";{inputs}")
    return ["-filter_complex", graph + f"atrim=end_sample={frames},aformat=sample_fmts={fmt}"]


FFMPEG = ["ffmpeg", "-v", "error", "-nostdin", "-y"]
FIXED = ["-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"]


def encode(p, out, work):
    """Writes the file for plan p to out (through a temporary name, so a cut run leaves none)."""
    tmp = out + ".part"
    enc = p["encoder"].split()
    src = source_args(p["rate"], p["channels"], p["frames"], p["freq"], p["serial"] % 100000,
                      p["bits"])
    if enc[0] == "ffmpeg":
        ext = out.rsplit(".", 1)[1]
        container = {"flac": "flac", "ogg": "ogg", "opus": "ogg", "m4a": "ipod"}[ext]
        subprocess.run(FFMPEG + src + FIXED + enc[1:] + ["-f", container, tmp], check=True)
    else:
        wav = os.path.join(work, "src.wav")
        pcm = "pcm_s24le" if p["bits"] == 24 else "pcm_s16le"
        subprocess.run(FFMPEG + src + FIXED + ["-c:a", pcm, wav], check=True)
        if enc[0] == "flac":
            subprocess.run(["flac", "-s", "-f"] + enc[1:] + ["-o", tmp, wav], check=True)
        elif enc[0] == "oggenc":
            subprocess.run(["oggenc", "-Q", "-s", str(p["serial"])] + enc[1:] + ["-o", tmp, wav],
                           check=True)
        else:
            subprocess.run(["opusenc", "--quiet", "--serial", str(p["serial"])] + enc[1:]
                           + [wav, tmp], check=True)
    os.replace(tmp, out)


# Full decoders that write raw 16-bit PCM to stdout: the formats' reference decoders, and
# ffmpeg for M4A (ALAC exactly; for AAC see truth()).
DECODERS = {
    "flac": lambda f: ["flac", "-d", "-s", "-c", "--force-raw-format", "--endian=little",
                       "--sign=signed", f],  # in the file's own sample size
    "vorbis": lambda f: ["oggdec", "-Q", "-R", "-o", "-", f],
    "opus": lambda f: ["opusdec", "--quiet", "--rate", "48000", f, "-"],
    "ffmpeg": lambda f: FFMPEG + ["-i", f, "-map", "0:a:0", "-c:a", "pcm_s16le", "-f", "s16le",
                                  "-"],
}
REFERENCE = {"flac": "flac", "vorbis": "vorbis", "opus": "opus", "aac": "ffmpeg", "alac": "ffmpeg"}


def decoded_frames(decoder, path, channels, bits=16):
    """Frames of a full decode of path by the decoder (every sample written out and counted)."""
    dec = subprocess.Popen(DECODERS[decoder](path), stdout=subprocess.PIPE)
    total = 0
    while chunk := dec.stdout.read(1 << 20):
        total += len(chunk)
    if dec.wait() != 0:
        raise RuntimeError(f"{decoder} could not decode {path}")
    return total // ((bits // 8 if decoder == "flac" else 2) * channels)


def file_channels(fmt, p, path):
    """Channels the file holds: opusenc mixes 5.1 down to stereo at low bit rates."""
    if fmt != "opus":
        return p["channels"]
    with open(path, "rb") as f:
        head = f.read(4096)
    return head[head.index(b"OpusHead") + 9]


def true_length(fmt, p, path):
    """(true frames, their rate, frames of the reference decoder's full decode, channels)."""
    rate = 48000 if fmt == "opus" else p["rate"]
    channels = file_channels(fmt, p, path)
    decoded = decoded_frames(REFERENCE[fmt], path, channels, p["bits"])
    # FFmpeg 5.1 decodes the AAC padding after the edit list's end too (whole 1024-frame
    # blocks); the edit list (FFmpeg's muxer writes it from the frames it was given) and the
    # source agree, so the source's frames are the length.
    return (p["frames"] if fmt == "aac" else decoded), rate, decoded, channels


def long_files(folder, work):
    """One ten-minute file per format, 44.1 kHz stereo (Opus 48 kHz), at everyday settings."""
    os.makedirs(os.path.join(folder, "long"), exist_ok=True)
    settings = {"flac": "-c:a flac", "vorbis": "-c:a libvorbis -q:a 5",
                "opus": "-c:a libopus -b:a 128k", "aac": "-c:a aac -b:a 192k",
                "alac": "-c:a alac"}
    for fmt in FORMATS:
        out = os.path.join(folder, "long", f"ten_minutes_{fmt}.{EXT[fmt]}")
        if os.path.exists(out):
            continue
        rate = 48000 if fmt == "opus" else 44100
        p = {"rate": rate, "channels": 2, "frames": rate * 600, "freq": 330, "serial": 4242,
             "bits": 16,
             "encoder": "ffmpeg " + settings[fmt]}
        encode(p, out, work)


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    os.makedirs(folder, exist_ok=True)
    truth_path = os.path.join(folder, "truth.tsv")
    known = {}
    if os.path.exists(truth_path):
        for line in open(truth_path, encoding="utf-8"):
            if line.count("\t") == 9:
                known[line.split("\t", 1)[0]] = line
        # Lines of an older layout are measured again.
        with open(truth_path, "w", encoding="utf-8") as truth:
            truth.writelines(known.values())
    with tempfile.TemporaryDirectory() as work, open(truth_path, "a", encoding="utf-8") as truth:
        for fmt in FORMATS:
            os.makedirs(os.path.join(folder, fmt), exist_ok=True)
            for i in range(count):
                p = plan(fmt, i)
                name = f"{i:04d}_{p['rate'] // 1000}k_{p['channels']}ch_{p['frames']}.{EXT[fmt]}"
                path = os.path.join(folder, fmt, name)
                if path in known:
                    continue
                if not os.path.exists(path):
                    encode(p, path, work)
                frames, rate, decoded, channels = true_length(fmt, p, path)
                truth.write("\t".join(str(v) for v in [
                    path, fmt, p["encoder"], p["rate"], p["channels"], p["frames"],
                    frames, rate, decoded, channels]) + "\n")
                truth.flush()
            print(f"{fmt}: {count} files", file=sys.stderr)
        long_files(folder, work)


if __name__ == "__main__":
    main()
