#!/bin/sh
# Runs the dump mode of the standalone application through scripts/dump-stills.sh and checks
# the stills without golden images, decoding them with ImageMagick:
#   - exactly the expected file names, "done.txt" and nothing else ("shader_errors.txt" would
#     mean a program failed to build);
#   - "done.txt" is "fps ", a rate with one decimal and "\r\n", nothing more;
#   - every still an RGB PNG 720 x 605: the dump window is 1060 x 680, the panel takes 252 of
#     it, so the view is 808 x 680, scaled to 720 wide (680 x 720 / 808 = 605.9, cut to 605);
#   - no still uniform or black, and every pair of stills clearly different;
#   - with --repeat (default list only), a second run of the "image" list, which renders the
#     same twelve jobs as the start of the default list from the same start of the test signal,
#     gives the same bytes. The model and scene programs are repeated by dump_failures_test.sh.
# Usage: dump_stills_test.sh <path to the Driftglow program> <default|fx> [--repeat]
set -u

app="$1"
list="$2"
repeat="${3:-}"
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case "$list" in
    default)
        only=""
        expected="00_Image_Liquid.png 01_Image_Ripple.png 02_Image_Swirl.png 03_Image_Kaleido.png
                  04_Image_Tunnel.png 05_Image_Flyover.png 06_Image_Relief.png 07_Image_Glitch.png
                  08_Image_Mosaic.png 09_Image_Echo.png 10_Image_Wave.png 11_Image_Prism.png
                  12_Model-3D_Chrome.png 13_Model-3D_Shatter.png 14_Model-3D_Dust.png
                  15_Model-3D_Hologram.png 16_Model-3D_Wire.png 17_Model-3D_Iridescent.png
                  18_Neon-Tunnel.png 19_Ink-Flow.png 20_Kaleido-Bloom.png 21_Liquid-Metal.png
                  22_Fractal-Dive.png 23_Spectrum.png"
        ;;
    fx)
        only="fx"
        expected=""
        i=0
        for scene in Image_Liquid Model-3D_Chrome; do
            for fx in Strobe Pulse Color-Shift Zoom-Punch Shake Swing RGB-Split Glitch Glow-Pump Pixelate; do
                expected="$expected $(printf '%02d' $i)_${scene}_fx-$fx.png"
                i=$((i + 1))
            done
        done
        ;;
    *)
        echo "usage: dump_stills_test.sh <app> <default|fx> [--repeat]" >&2
        exit 2
        ;;
esac

failed=""
fail() { echo "FAIL: $*"; failed=1; }

sh "$root/scripts/dump-stills.sh" --app "$app" --only "$only" "$work/run1" || exit 1

# Names: the expected stills and done.txt, nothing else.
want=$(printf '%s\n' $expected done.txt | sort)
got=$(ls -A "$work/run1" | sort)
if [ "$want" != "$got" ]; then
    fail "unexpected files in the dump folder:"
    printf 'expected:\n%s\ngot:\n%s\n' "$want" "$got"
fi

# done.txt: one line, "fps" and a rate with one decimal, ended by CR LF.
if ! od -An -c "$work/run1/done.txt" | tr -d ' \n' | grep -Eq '^fps[0-9]+\.[0-9]\\r\\n$'; then
    fail "done.txt is not \"fps <rate>\\r\\n\":"
    od -c "$work/run1/done.txt"
fi

# Each still: an RGB PNG of the dump size, neither uniform nor black.
for name in $expected; do
    f="$work/run1/$name"
    [ -f "$f" ] || continue
    info=$(identify -format '%m %w %h %[channels] %[fx:standard_deviation] %[fx:maxima]' "$f" 2>&1)
    set -- $info
    if [ "$1" != PNG ] || [ "$2" != 720 ] || [ "$3" != 605 ] || [ "$4" != srgb ]; then
        fail "$name: expected an RGB PNG 720 x 605, got: $info"
    fi
    if ! awk -v sd="$5" -v mx="$6" 'BEGIN { exit !(sd > 0.01 && mx > 0.15) }'; then
        fail "$name looks uniform or black (deviation $5, brightest $6)"
    fi
done

# Every pair clearly different: more than 1 % of the pixels differ by more than 3 %.
pixels=$((720 * 605))
set -- $expected
while [ $# -gt 1 ]; do
    a="$1"
    shift
    for b in "$@"; do
        [ -f "$work/run1/$a" ] && [ -f "$work/run1/$b" ] || continue
        diff=$(compare -metric AE -fuzz 3% "$work/run1/$a" "$work/run1/$b" null: 2>&1)
        diff=${diff%% *}
        case "$diff" in
            ''|*[!0-9.e+]*) fail "compare failed on $a and $b: $diff"; continue ;;
        esac
        if ! awk -v d="$diff" -v n="$pixels" 'BEGIN { exit !(d > n / 100) }'; then
            fail "$a and $b are nearly the same ($diff pixels differ)"
        fi
    done
done

# The stills depend on nothing but the program: another run of the same jobs gives the same
# bytes. The image stills are the slowest to render, so the repeat is the image list alone.
if [ "$repeat" = "--repeat" ]; then
    if [ "$list" != default ]; then
        echo "--repeat needs the default list" >&2
        exit 2
    fi
    sh "$root/scripts/dump-stills.sh" --app "$app" --only image "$work/run2" || exit 1
    for name in $(printf '%s\n' $expected | grep '_Image_'); do
        cmp -s "$work/run1/$name" "$work/run2/$name" || fail "$name differs between two runs"
    done
fi

if [ -n "$failed" ]; then
    exit 1
fi

echo "all $(echo $expected | wc -w) stills pass"
