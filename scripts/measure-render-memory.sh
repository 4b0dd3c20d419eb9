#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory (the largest resident set) of nightwell-render for a 10-minute
# and a 60-minute stereo file. The renderer reads, processes and writes in
# pieces, so the two figures should be about the same. Builds the Release
# renderer in build/ when needed. The files go to a temporary folder that is
# deleted afterwards; at the peak they take about 2.1 GB.
#
# Usage: scripts/measure-render-memory.sh [MINUTES...]   (default: 10 60)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/compiler-cache.sh"

if [ ! -x /usr/bin/time ]; then
    echo "needs /usr/bin/time (Debian package 'time')" >&2
    exit 1
fi

"$root/scripts/configure.sh" "$root/build"
cmake --build "$root/build" --target nightwell-render
renderer="$root/build/render/nightwell-render"

work="$(mktemp -d "${TMPDIR:-/tmp}/nightwell-memory.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Little-endian fields: the escapes are spelt out first, then turned into bytes.
u32le() { printf '%b' "$(printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
u16le() { printf '%b' "$(printf '\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)))"; }

# A 16-bit stereo WAV file at 48 kHz holding noise.
make_input() {
    local file="$1" minutes="$2"
    local rate=48000 channels=2 bits=16
    local frame_bytes=$((channels * bits / 8))
    local data_bytes=$((minutes * 60 * rate * frame_bytes))
    {
        printf 'RIFF'; u32le $((36 + data_bytes)); printf 'WAVEfmt '
        u32le 16; u16le 1; u16le "$channels"; u32le "$rate"; u32le $((rate * frame_bytes)); u16le "$frame_bytes"; u16le "$bits"
        printf 'data'; u32le "$data_bytes"
        head -c "$data_bytes" /dev/urandom
    } >"$file"
}

[ "$#" -gt 0 ] || set -- 10 60

for minutes in "$@"; do
    make_input "$work/in.wav" "$minutes"
    /usr/bin/time -f "%M %e" -o "$work/time.txt" "$renderer" --tail 0 "$work/in.wav" "$work/out.wav" >/dev/null
    read -r peak_kb seconds <"$work/time.txt"
    echo "${minutes}-minute stereo file ($(( $(stat -c %s "$work/in.wav") / 1048576 )) MB in," \
         "$(( $(stat -c %s "$work/out.wav") / 1048576 )) MB out): peak memory ${peak_kb} KB, ${seconds} s"
    rm -f "$work/in.wav" "$work/out.wav"
done
