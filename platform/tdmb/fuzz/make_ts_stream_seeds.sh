#!/bin/sh
# Makes the seed inputs of ts_stream_fuzz: the start of a short MPEG-2 + MP2
# transport stream, the same with damaged bytes, and sync bytes alone.
set -e
cd "$(dirname "$0")/ts_stream_fuzz"
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=5 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -t 0.4 -c:v mpeg2video -c:a mp2 -f mpegts /tmp/ts_stream_seed.ts
head -c 6016 /tmp/ts_stream_seed.ts > clip_start.ts
python3 -c "
d = bytearray(open('clip_start.ts', 'rb').read())
for i in range(0, len(d), 97): d[i] ^= 0x5A
open('clip_damaged.ts', 'wb').write(bytes(d))
open('sync_only.ts', 'wb').write(bytes([0x47] + [0xFF] * 187) * 4)"
