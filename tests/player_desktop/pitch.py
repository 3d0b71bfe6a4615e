#!/usr/bin/env python3
"""The main frequency of a voice in raw sound: the median over 40 ms frames
with enough energy of the autocorrelation's strongest lag (60..400 Hz).

Usage: pitch.py RAW RATE START SECONDS   (signed 16-bit mono)
Prints the frequency in Hz and the number of voiced frames.
"""
import statistics
import struct
import sys


def main_frequency(path, rate, start, seconds):
    with open(path, 'rb') as f:
        f.seek(int(start * rate) * 2)
        data = f.read(int(seconds * rate) * 2)
    s = struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 2 * 2])
    n, lo, hi = int(0.04 * rate), rate // 400, rate // 60
    found = []
    for i in range(0, len(s) - n - hi, n):
        frame = s[i:i + n + hi]
        energy = sum(x * x for x in frame[:n])
        if energy < n * 300 * 300:
            continue
        best, lag = 0, 0
        for L in range(lo, hi):
            c = sum(frame[k] * frame[k + L] for k in range(0, n, 2))
            if c > best:
                best, lag = c, L
        if lag and best > 0.15 * energy:
            found.append(rate / lag)
    return (statistics.median(found) if found else 0.0), len(found)


if __name__ == '__main__':
    hz, frames = main_frequency(sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]))
    print('%.1f %d' % (hz, frames))
