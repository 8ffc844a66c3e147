#!/usr/bin/env python3
# Writes a header of CP932 string constants from a table of name / text pairs (UTF-8 input).
import sys
def lit(s):
    b = s.encode('cp932')
    out = '"'
    prev_escape = False
    for ch in b:
        c = chr(ch)
        if ch >= 0x80 or ch < 0x20:
            out += '\\x%02X' % ch
            prev_escape = True
            continue
        if prev_escape and c in '0123456789abcdefABCDEF':
            out += '" "'
        prev_escape = False
        if c in '"\\':
            out += '\\' + c
        else:
            out += c
    return out + '"'
def main(src, dst, guard_comment):
    lines = ['#pragma once', '', '// ' + guard_comment, '// Each constant is CP932 (ANSI) text; the comment shows it.', '']
    for raw in open(src, encoding='utf-8'):
        raw = raw.rstrip('\n')
        if not raw.strip() or raw.startswith('#'):
            continue
        name, text = raw.split('\t', 1)
        text = text.replace('\\r\\n', '\r\n')
        shown = text.replace('\r\n', '\\r\\n')
        lines.append('inline constexpr char %s[] = %s; // %s' % (name, lit(text), shown))
    open(dst, 'w', encoding='utf-8').write('\n'.join(lines) + '\n')
main(sys.argv[1], sys.argv[2], sys.argv[3])
