# The peer: Python's configparser doing what ReadLocalDbEntry and SaveToLocalDb do on the same
# file: read one section's values, and set the entry's keys then replace the whole file
# (written beside it, flushed to disk, renamed over it), CP932 and CR LF kept.
import configparser
import os
import sys
import time

TRACKS = 12


def load(path):
    parser = configparser.ConfigParser(interpolation=None, strict=False,
                                       delimiters=('=',), comment_prefixes=(';',))
    parser.optionxform = str  # keep key case as stored
    with open(path, encoding='cp932', newline=None) as f:
        parser.read_file(f)
    return parser


def read_entry(path, key):
    parser = load(path)
    section = parser[key]
    values = ''.join('%s=%s\r\n' % kv for kv in section.items())
    titles = [section.get(str(n), '') for n in range(int(section.get('numplay', '0')))]
    return values, titles


def save_entry(path, key):
    parser = load(path)
    if not parser.has_section(key):
        parser.add_section(key)
    s = parser[key]
    s['date'] = '2024/01/02 03:04:05'
    s['entryType'] = '1'
    s['title'] = '書き換えた表題'
    s['artist'] = '表通り楽団'
    s['numTracks'] = str(TRACKS)
    s['numplay'] = str(TRACKS)
    s['year'] = '1987'
    s['genre'] = 'J-Pop'
    s['category'] = 'J-Pop'
    s['comment'] = 'ID=alb7 M=メモ'
    for n in range(TRACKS):
        s[str(n)] = '歌手%d / ソの字のワルツ その%d' % (n % 5, n + 1)
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='cp932', newline='\r\n') as f:
        parser.write(f, space_around_delimiters=False)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def measure(label, runs, body):
    ms = []
    for _ in range(runs):
        start = time.perf_counter()
        body()
        ms.append((time.perf_counter() - start) * 1000)
    print('%-34s mean %8.3f ms   best %8.3f ms   (%d runs)' % (label, sum(ms) / len(ms), min(ms), runs))


def main():
    mode, path, key, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    if mode == 'read':
        values, titles = read_entry(path, key)
        assert values and len(titles) == TRACKS, 'entry not found'
        measure('python configparser read', runs, lambda: read_entry(path, key))
    else:
        measure('python configparser write', runs, lambda: save_entry(path, key))


main()
