#!/bin/sh
# Makes the seed inputs of ts_demux_ring_fuzz from those of ts_stream_fuzz:
# an RF record (quality, signal, SNR, video errors, CER), the size step of
# each ring read, then the ring's bytes: a clean start, a start behind
# bytes that are no transport stream (the check searches and trims), and a
# weak signal that turns good.
set -e
cd "$(dirname "$0")"
python3 -c "
import struct
clip = open('ts_stream_fuzz/clip_start.ts', 'rb').read()
live = open('ts_stream_fuzz/live_start.ts', 'rb').read()
def rf(snr, cer=0): return struct.pack('<iiIII', 80, -60, snr, 0, cer)
out = 'ts_demux_ring_fuzz/'
open(out + 'good_signal_clip.bin', 'wb').write(rf(20) + bytes([32]) + clip)
open(out + 'junk_before_sync.bin', 'wb').write(rf(20) + bytes([124]) + bytes((i * 7) & 0xFF for i in range(5000)) + live)
open(out + 'weak_signal.bin', 'wb').write(rf(3) + bytes([1]) + live)"
