#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the golden corpus streams in tests/golden/inputs with the encoders of this machine
# (ffmpeg, twolame, lame) and openssl for reproducible noise. The streams are committed: run this
# only to make a new corpus, and then update the expected files in the same commit (see README.md).
set -euo pipefail
cd "$(dirname "$0")"
out=inputs
# The FDK streams (aac-fdk-*, see README.md) are made by no encoder here: they stay.
mkdir -p "$out"
find "$out" -mindepth 1 ! -name 'aac-fdk-*' -delete
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -nostdin -v error -y "$@"; }
tone() {  # tone SECONDS RATE CHANNELS: a 440 Hz sine, the second channel a 660 Hz one
    if [ "$3" = 1 ]; then
        echo "-f lavfi -i sine=frequency=440:duration=$1:sample_rate=$2"
    else
        echo "-f lavfi -i sine=frequency=440:duration=$1:sample_rate=$2 -f lavfi -i sine=frequency=660:duration=$1:sample_rate=$2 -filter_complex amerge=inputs=2"
    fi
}
# noise BYTES: the same bytes on every run (AES-CTR over zeros with a fixed key).
noise() {
    head -c "$1" /dev/zero | openssl enc -aes-128-ctr -nosalt -K 00112233445566778899aabbccddeeff -iv 00000000000000000000000000000000
}
# flip FILE OFFSET: inverts the byte at OFFSET.
flip() {
    local byte
    byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
    printf "\\$(printf '%03o' $((byte ^ 0xFF)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# adtsOffset FILE K: where ADTS frame K (from 0) starts, by the frames' aac_frame_length fields.
adtsOffset() {
    local at=0 k=0 b3 b4 b5
    while [ "$k" -lt "$2" ]; do
        read -r b3 b4 b5 < <(od -An -tu1 -j $((at + 3)) -N3 "$1")
        at=$((at + (((b3 & 3) << 11) | (b4 << 3) | (b5 >> 5))))
        k=$((k + 1))
    done
    echo "$at"
}
# crcFails FILE: true when ffmpeg's decoder, checking CRCs, rejects the stream.
crcFails() { ! ffmpeg -nostdin -v error -xerror -err_detect crccheck+explode -i "$1" -f null - 2>/dev/null; }

# AC3 (ATSC A/52): 48 kHz and 44.1 kHz (the latter with padded frame sizes), stereo, and 5.1 with LFE.
ff $(tone 0.5 48000 2) -c:a ac3 -b:a 96k -f ac3 "$out/ac3-48k.ac3"
ff $(tone 0.5 44100 2) -c:a ac3 -b:a 96k -f ac3 "$out/ac3-44k.ac3"
ff -f lavfi -i "sine=frequency=440:duration=0.25:sample_rate=48000" -af "pan=5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0" \
    -c:a ac3 -b:a 192k -f ac3 "$out/ac3-51.ac3"
# E-AC3 (ATSC A/52 Annex E) and DTS (ETSI TS 102 114).
ff $(tone 0.5 48000 2) -c:a eac3 -b:a 96k -f eac3 "$out/eac3.eac3"
ff $(tone 0.2 48000 2) -c:a dca -strict -2 -b:a 384k -f dts "$out/dts.dts"
# MPEG-1 Layer II with CRC words, joint stereo (every frame mode 1, mode_extension 0).
ff -f lavfi -i "anoisesrc=duration=0.5:sample_rate=48000:seed=1:amplitude=0.3" \
    -f lavfi -i "anoisesrc=duration=0.5:sample_rate=48000:seed=2:amplitude=0.3" \
    -filter_complex amerge=inputs=2 -c:a pcm_s16le "$tmp/noise.wav"
twolame --quiet --protect -m j -b 128 "$tmp/noise.wav" "$out/mp2-crc.mp2"
# MPEG-1 Layer III from lame: CBR with its Info tag in the first frame, and one with an ID3v2 tag too.
ff $(tone 0.5 44100 2) -c:a pcm_s16le "$tmp/tone.wav"
lame --quiet -b 128 "$tmp/tone.wav" "$out/mp3-info.mp3"
lame --quiet -b 128 --id3v2-only --tt Golden --ta Halvora "$tmp/tone.wav" "$out/mp3-id3v2.mp3"
# And VBR, whose Xing tag announces a variable bit rate (its first audio frame is of 256 kbit/s).
lame --quiet -V 2 "$tmp/tone.wav" "$out/mp3-vbr.mp3"
# WAV: 16-bit stereo and 8-bit mono.
ff $(tone 0.25 16000 2) -c:a pcm_s16le "$out/wav16.wav"
ff $(tone 0.5 8000 1) -c:a pcm_u8 "$out/wav8.wav"
# AAC in ADTS from ffmpeg's encoder: LC stereo at 44.1 kHz, 5.1 at 48 kHz, and 4.0 laid out by a
# program config element (channel configuration 0, the element in the first frame only).
ff $(tone 0.5 44100 2) -c:a aac -b:a 128k -f adts "$out/aac-lc.aac"
ff -f lavfi -i "sine=frequency=440:duration=0.25:sample_rate=48000" -af "pan=5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0" \
    -c:a aac -b:a 192k -f adts "$out/aac-51.aac"
ff -f lavfi -i "sine=frequency=440:duration=0.25:sample_rate=48000" -af "pan=4.0|FL=c0|FR=c0|FC=c0|BC=c0" \
    -c:a aac -aac_pce 1 -b:a 128k -f adts "$out/aac-pce.aac"

# The delay read from the file name.
cp "$out/ac3-48k.ac3" "$out/ac3-48k_delay_-120ms.ac3"

# Damaged copies: one byte inverted in the sixth frame's payload so that its CRC fails. An AC3 or
# E-AC3 frame here is 384 bytes (96 kbit/s, 48 kHz); a Layer II frame 384 bytes (128 kbit/s,
# 48 kHz, no padding) whose CRC covers the bit allocation that follows the 4-byte header and the
# 2-byte CRC word.
cp "$out/ac3-48k.ac3" "$out/ac3-48k-crcbad.ac3"
flip "$out/ac3-48k-crcbad.ac3" $((5 * 384 + 200))
cp "$out/eac3.eac3" "$out/eac3-crcbad.eac3"
flip "$out/eac3-crcbad.eac3" $((5 * 384 + 200))
cp "$out/mp2-crc.mp2" "$out/mp2-crc-crcbad.mp2"
flip "$out/mp2-crc-crcbad.mp2" $((5 * 384 + 8))
# An MP3 whose audio no longer matches the music CRC of its LAME tag: one byte inverted in the main
# data of the fifth audio frame (the Info frame and the audio frames before it: 417, 417, 418, 418,
# 418 bytes).
cp "$out/mp3-info.mp3" "$out/mp3-info-damaged.mp3"
flip "$out/mp3-info-damaged.mp3" 2417
# AAC with one byte inverted in the spectral data of the sixth frame.
cp "$out/aac-lc.aac" "$out/aac-lc-damaged.aac"
flip "$out/aac-lc-damaged.aac" $(($(adtsOffset "$out/aac-lc.aac" 5) + 200))
# A protected AAC stream from the FDK encoder with one crc_check word inverted (the sixth frame's).
cp "$out/aac-fdk-lc-stereo-crc.aac" "$out/aac-fdk-lc-stereo-crcbad.aac"
flip "$out/aac-fdk-lc-stereo-crcbad.aac" $(($(adtsOffset "$out/aac-fdk-lc-stereo-crc.aac" 5) + 7))

# Garbage: before the first frame, between two frames, and a file of nothing else.
{ noise 500; cat "$out/ac3-48k.ac3"; } >"$out/ac3-garbage-prefix.ac3"
{ head -c $((7 * 384)) "$out/ac3-48k.ac3"; noise 300; tail -c +$((7 * 384 + 1)) "$out/ac3-48k.ac3"; } \
    >"$out/ac3-garbage-middle.ac3"
noise 4096 >"$out/random.ac3"
# An empty file, and one cut short inside its last frame.
: >"$out/empty.ac3"
size=$(stat -c %s "$out/ac3-48k.ac3")
head -c $((size - 100)) "$out/ac3-48k.ac3" >"$out/ac3-truncated.ac3"

# Containers of the corpus's own streams: a second of tiny MPEG-2 video, the AC3 120 ms after it
# and the AAC 40 ms before it (with languages, a title and a chapter) in Matroska; the AC3 in a
# transport stream; a Matroska file of one Opus track, which Halvora does not read.
ff -f lavfi -i testsrc2=s=64x48:r=25:d=1 -c:v mpeg2video -g 5 -bf 0 -fflags +bitexact "$tmp/video.mkv"
printf ';FFMETADATA1\ntitle=Golden\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=One\n' >"$tmp/chapters.txt"
ff -i "$tmp/video.mkv" -itsoffset 0.12 -i "$out/ac3-48k.ac3" -itsoffset -0.04 -i "$out/aac-lc.aac" -f ffmetadata \
    -i "$tmp/chapters.txt" -map 0 -map 1 -map 2 -map_metadata 3 -map_chapters 3 -metadata:s:a:0 language=eng \
    -metadata:s:a:1 language=ger -metadata:s:a:1 title=Kommentar -c copy -fflags +bitexact "$out/movie.mkv"
ff -i "$tmp/video.mkv" -itsoffset 0.12 -i "$out/ac3-48k.ac3" -map 0 -map 1 -c copy -fflags +bitexact "$out/movie.ts"
ff -f lavfi -i sine=d=0.5 -c:a libopus -fflags +bitexact "$out/opus.mkv"

# The corpus must have the properties the cases are about.
for f in ac3-48k.ac3 ac3-44k.ac3 ac3-51.ac3 eac3.eac3 mp2-crc.mp2; do
    crcFails "$out/$f" && { echo "make-inputs: $f fails the CRC check" >&2; exit 1; }
done
for f in ac3-48k-crcbad.ac3 eac3-crcbad.eac3 mp2-crc-crcbad.mp2; do
    crcFails "$out/$f" || { echo "make-inputs: $f passes the CRC check" >&2; exit 1; }
done
[ "$(od -An -tu1 -j3 -N1 "$out/mp2-crc.mp2" | tr -d ' ')" -ge 64 ] || { echo "make-inputs: not joint stereo" >&2; exit 1; }
ffmpeg -nostdin -v error -xerror -i "$out/aac-lc-damaged.aac" -f null - 2>/dev/null &&
    { echo "make-inputs: aac-lc-damaged.aac decodes without an error" >&2; exit 1; }
read -r b2 b3 < <(od -An -tu1 -j2 -N2 "$out/aac-pce.aac")
[ $(((b2 & 1) << 2 | b3 >> 6)) = 0 ] || { echo "make-inputs: aac-pce.aac is not of channel configuration 0" >&2; exit 1; }
[ "$(head -c 3 "$out/mp3-id3v2.mp3")" = ID3 ] || { echo "make-inputs: no ID3v2 tag" >&2; exit 1; }
grep -q Info "$out/mp3-info.mp3" || { echo "make-inputs: no Info tag" >&2; exit 1; }
grep -q Xing "$out/mp3-vbr.mp3" || { echo "make-inputs: no Xing tag" >&2; exit 1; }
ls -l "$out"
du -sh "$out"
