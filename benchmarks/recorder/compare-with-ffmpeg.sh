#!/bin/sh
# Times our Animation encoder and ffmpeg's ("-c:v qtrle") on the same 1920 x 1080 frames in one
# run, each pinned to the same single core, and prints frames per second and the size ratio.
#
#   benchmarks/recorder/compare-with-ffmpeg.sh [build folder]     (default: build)
#   COUNT=frames per kind for ffmpeg (default 30), CPU=core to pin to (default 0)
#
# Three kinds of sequence, each alternating between two frames: "full" changes every pixel of a
# rendered-looking frame, "third" changes the middle third of the lines, "unchanged" repeats one
# frame. ffmpeg encodes from raw ARGB on a pipe with one key frame at the start, as our
# sequence size does. Its time is its user CPU time; "encoder only" subtracts the user time of
# the same pipeline reading the frames without encoding them (wrapped into the null muxer), which
# takes out start-up and reading the raw input.
set -eu

build=${1:-build}
bench="$build/benchmarks/recorder/recorder_benchmarks"
count=${COUNT:-30}
cpu=${CPU:-0}

if [ ! -x "$bench" ]; then
    echo "no $bench: build the project first (cmake --build $build --target recorder_benchmarks)" >&2
    exit 1
fi

command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }

pin=""
if command -v taskset >/dev/null && taskset -c "$cpu" true 2>/dev/null; then
    pin="taskset -c $cpu"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# ffmpeg's user CPU time for one pass over the frames of a kind, with the given output options;
# its output size in bytes goes to $tmp/size.
ffmpeg_seconds() { # kind frames output-options...
    kind=$1
    frames=$2
    shift 2
    "$bench" --dump-frames="$kind" --count="$frames" \
        | $pin ffmpeg -hide_banner -nostats -benchmark -f rawvideo -pix_fmt argb -s 1920x1080 -r 30 -i - \
                -threads 1 "$@" - 2>"$tmp/ffmpeg.log" \
        | wc -c >"$tmp/size"
    sed -n 's/.*bench: utime=\([0-9.]*\)s.*/\1/p' "$tmp/ffmpeg.log"
}

echo "Our encoder (Google Benchmark, one core):"
$pin "$bench" --benchmark_filter='encode_1080p/(full_change|third_of_lines|unchanged)$' \
    --benchmark_out="$tmp/ours.csv" --benchmark_out_format=csv

printf '\n%-10s %10s %12s %14s %9s %11s %13s\n' kind "ours fps" "ffmpeg fps" "ffmpeg enc fps" "speed x" "size ratio" "after key"

for kind in full third unchanged; do
    case $kind in
        full) name=full_change ;;
        third) name=third_of_lines ;;
        *) name=unchanged ;;
    esac

    ours_fps=$(awk -F, -v n="\"encode_1080p/$name\"" '$1 == n { print $NF }' "$tmp/ours.csv")
    ours_bytes=$("$bench" --sequence-size="$kind" --count="$count")
    ours_key=$("$bench" --sequence-size="$kind" --count=1)

    ffmpeg_seconds "$kind" 1 -c:v qtrle -f rawvideo >/dev/null
    ffmpeg_key=$(cat "$tmp/size")
    qtrle=$(ffmpeg_seconds "$kind" "$count" -c:v qtrle -g 1000000 -f rawvideo)
    ffmpeg_bytes=$(cat "$tmp/size")
    copy=$(ffmpeg_seconds "$kind" "$count" -c:v wrapped_avframe -f null)

    awk -v k="$kind" -v of="$ours_fps" -v n="$count" -v q="$qtrle" -v c="$copy" \
        -v ob="$ours_bytes" -v fb="$ffmpeg_bytes" -v ok="$ours_key" -v fk="$ffmpeg_key" 'BEGIN {
        whole = n / q
        enc = (q - c > 0) ? n / (q - c) : 0
        later = (fb - fk > 0) ? (ob - ok) / (fb - fk) : 0
        printf "%-10s %10.1f %12.1f %14.1f %9.2f %11.3f %13.3f\n", k, of, whole, enc, (enc > 0 ? of / enc : 0), ob / fb, later
    }'
done

echo
echo "speed x: ours over ffmpeg's encoder-only rate. size ratio: our bytes over ffmpeg's for the same"
echo "$count frames; after key: the same for the frames after the first (the difference frames)."
