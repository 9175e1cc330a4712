#!/bin/sh
# Renders the stills of the dump mode with the standalone application and checks that the run
# finished: every expected still and "done.txt" written, and the application quit by itself with
# status 0. Builds the application first when needed; runs it on a virtual X display (Mesa's
# software OpenGL) unless a display is already set.
#
# Usage: scripts/dump-stills.sh [options] <output folder>
#   --only <list>    "" (default: every image mode, model mode and other scene), "image",
#                    "model", "scenes" or "fx" (every effect on "Image" and "Model 3D")
#   --model <file>   a model file the "Model 3D" stills show instead of the built-in knot
#   --image <file>   a picture the "Image" stills show instead of the placeholder
#   --app <path>     the standalone program to run (default: build it in <repo>/build)
#   --timeout <s>    seconds the run may take (default 1200)
# The output folder is created when missing and must be empty otherwise, so that no still of an
# earlier run can pass for one of this run.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)

only=""
model=""
image=""
app=""
timeout=1200
out=""

usage()
{
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --only) [ $# -ge 2 ] || usage; only="$2"; shift 2 ;;
        --model) [ $# -ge 2 ] || usage; model="$2"; shift 2 ;;
        --image) [ $# -ge 2 ] || usage; image="$2"; shift 2 ;;
        --app) [ $# -ge 2 ] || usage; app="$2"; shift 2 ;;
        --timeout) [ $# -ge 2 ] || usage; timeout="$2"; shift 2 ;;
        -h|--help) usage ;;
        -*) echo "unknown option: $1" >&2; usage ;;
        *) [ -z "$out" ] || usage; out="$1"; shift ;;
    esac
done

[ -n "$out" ] || usage

case "$timeout" in
    ''|*[!0-9]*) echo "--timeout needs a whole number of seconds" >&2; exit 2 ;;
esac

# The stills each list gives, in order (the application names them the same way).
image_modes="Liquid Ripple Swirl Kaleido Tunnel Flyover Relief Glitch Mosaic Echo Wave Prism"
model_modes="Chrome Shatter Dust Hologram Wire Iridescent"
other_scenes="Neon-Tunnel Ink-Flow Kaleido-Bloom Liquid-Metal Fractal-Dive Spectrum"
effects="Strobe Pulse Color-Shift Zoom-Punch Shake Swing RGB-Split Glitch Glow-Pump Pixelate"

names=""
add_names()   # <prefix> <words...>: one name per word
{
    prefix="$1"
    shift
    for word in "$@"; do
        names="$names ${prefix}${word}"
    done
}

case "$only" in
    ""|image|model|scenes)
        if [ -z "$only" ] || [ "$only" = image ]; then add_names "Image_" $image_modes; fi
        if [ -z "$only" ] || [ "$only" = model ]; then add_names "Model-3D_" $model_modes; fi
        if [ -z "$only" ] || [ "$only" = scenes ]; then add_names "" $other_scenes; fi
        ;;
    fx)
        add_names "Image_Liquid_fx-" $effects
        add_names "Model-3D_Chrome_fx-" $effects
        ;;
    *)
        echo "--only must be empty, image, model, scenes or fx (any other value dumps nothing and never quits)" >&2
        exit 2
        ;;
esac

expected=""
i=0
for name in $names; do
    expected="$expected $(printf '%02d' $i)_$name.png"
    i=$((i + 1))
done

for f in "$model" "$image"; do
    if [ -n "$f" ] && [ ! -f "$f" ]; then
        echo "not a file: $f" >&2
        exit 2
    fi
done

mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ -n "$(ls -A "$out")" ]; then
    echo "the output folder is not empty: $out" >&2
    exit 2
fi

absolute()   # a path as seen from the output folder's side: absolute
{
    case "$1" in
        /*) printf '%s' "$1" ;;
        *) printf '%s/%s' "$(pwd)" "$1" ;;
    esac
}

if [ -n "$model" ]; then model=$(absolute "$model"); fi
if [ -n "$image" ]; then image=$(absolute "$image"); fi

if [ -z "$app" ]; then
    app="$root/build/plugin/Driftglow_artefacts/Release/Standalone/Driftglow"
    export CCACHE_BASEDIR="$root"
    if [ ! -f "$root/build/build.ninja" ] && [ ! -f "$root/build/Makefile" ]; then
        cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    fi
    cmake --build "$root/build" -j "$(nproc)" --target Driftglow_Standalone
fi

if [ ! -x "$app" ]; then
    echo "no program at $app" >&2
    exit 2
fi

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --only "$only" --model "$model" \
         --image "$image" --app "$app" --timeout "$timeout" "$out"
fi

# A throwaway home: the application reads its settings file at start and writes it at quit, so
# a picture, model, spin or tempo of an earlier session would feed into the stills, and the
# dump's own settings would overwrite the user's.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

echo "dumping ${only:-the default list} into $out"
start=$(date +%s)

env HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    DRIFTGLOW_DUMP="$out" DRIFTGLOW_DUMP_ONLY="$only" \
    DRIFTGLOW_DUMP_MODEL="$model" DRIFTGLOW_DUMP_IMAGE="$image" DRIFTGLOW_SHOT= \
    "$app" > "$home/app.log" 2>&1 &
pid=$!

# Wait for the application to quit by itself, within the time allowed.
deadline=$((start + timeout))
while kill -0 "$pid" 2>/dev/null; do
    if [ "$(date +%s)" -ge "$deadline" ]; then
        echo "FAIL: the application did not finish within $timeout s" >&2
        kill -9 "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        ls "$out" >&2
        exit 1
    fi
    sleep 1
done

status=0
wait "$pid" || status=$?

failed=""
fail() { echo "FAIL: $*" >&2; failed=1; }

if [ "$status" -ne 0 ]; then
    fail "the application exited with status $status"
    tail -n 20 "$home/app.log" >&2 || true
fi

for name in $expected; do
    [ -s "$out/$name" ] || fail "missing still $name"
done

[ -f "$out/done.txt" ] || fail "no done.txt"

if [ -f "$out/done.txt" ] && [ -n "$(tail -n +2 "$out/done.txt")" ]; then
    fail "done.txt reports problems:"
    cat "$out/done.txt" >&2
fi

if [ -n "$failed" ]; then
    exit 1
fi

echo "$(echo $expected | wc -w) stills and done.txt in $(( $(date +%s) - start )) s: $(head -n 1 "$out/done.txt" | tr -d '\r')"
