#!/bin/sh
# Makes the seed inputs of drv_wav_fuzz with the ffmpeg program: short PCM
# WAV files as the terminal's sounds are (8 kHz 8-bit mono, 22 kHz 16-bit
# stereo), one with an extra chunk before its data, and one whose header
# claims a byte rate of 1.
set -e
cd "$(dirname "$0")/drv_wav_fuzz"
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"
$ff -f lavfi -i sine=frequency=880:sample_rate=8000:duration=0.05 -c:a pcm_u8 click_8k_u8.wav
$ff -f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.02 -ac 2 -c:a pcm_s16le tone_22k_stereo.wav
$ff -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.02 -c:a pcm_s16le -metadata title=tone list_chunk.wav
python3 -c "
import struct
d = bytearray(open('click_8k_u8.wav', 'rb').read())
at = d.find(b'fmt ') + 8
struct.pack_into('<I', d, at + 8, 1)
open('regress-byte-rate-1.wav', 'wb').write(bytes(d))"
