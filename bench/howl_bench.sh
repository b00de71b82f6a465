#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The howl guard in simulated rooms (howl_bench.cpp): speech from espeak-ng,
# Mandarin and English in several voices, beside the program's own sung
# vowel, sine and chord. Needs espeak-ng (apt install espeak-ng).
#
#   bench/howl_bench.sh [BUILD_DIR] [--quick]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
shift || true
command -v espeak-ng >/dev/null || { echo "espeak-ng is needed: apt install espeak-ng" >&2; exit 2; }
work=$(mktemp -d /tmp/kadrelo-howl-XXXXXX)
trap 'rm -rf "$work"' EXIT
zh="扩音器把话筒里的声音放大，从扬声器里播出来。请大家注意，会议马上就要开始了。"
en="The amplifier plays what the microphone hears through the loudspeaker. Please take your seats, the meeting begins in a minute."
speech=()
for voice in cmn cmn+f3; do espeak-ng -v "$voice" -s 150 -w "$work/$voice.wav" "$zh $zh"; speech+=(--speech "$work/$voice.wav"); done
for voice in en-us en-gb+f2; do espeak-ng -v "$voice" -s 160 -w "$work/$voice.wav" "$en $en"; speech+=(--speech "$work/$voice.wav"); done
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/howl_bench" "${speech[@]}" "$@"
