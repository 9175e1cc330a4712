#!/bin/sh
# The dump mode of the application when its files cannot be written, and when its model takes a
# while to load; each case is run twice, once with something in the way and once without, and
# the stills both runs write must have the same bytes (the repeat of the model and scene
# programs, see dump_stills_test.sh for the image program's).
# A dump that could not write a still or "done.txt" must not look finished: "done.txt" names
# each still that failed and the application quits with a non-zero status. A model still must
# show the requested model however long it takes to load, the same in every run.
# Stills cut short by the file-size limit, links in the way and the built-in knot against a
# loaded model are checked in-process (tests/visual/DumpRunTest.cpp).
# Usage: dump_failures_test.sh <path to the Driftglow program>
set -u

app="$1"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=""
fail() { echo "FAIL: $*"; failed=1; }

# run_dump <folder> <only> [model]: runs the dump with a throwaway home and waits for the
# application to quit by itself (at most 10 minutes); sets $status to its exit status.
run_dump()
{
    mkdir -p "$work/home" "$1"
    (
        export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
               DRIFTGLOW_DUMP="$1" DRIFTGLOW_DUMP_ONLY="$2" DRIFTGLOW_DUMP_MODEL="${3:-}" \
               DRIFTGLOW_DUMP_IMAGE= DRIFTGLOW_SHOT=
        exec "$app"
    ) > "$work/app.log" 2>&1 &
    pid=$!
    i=0
    while kill -0 "$pid" 2>/dev/null; do
        if [ $i -ge 600 ]; then
            fail "the application did not finish within 10 minutes"
            kill -9 "$pid" 2>/dev/null
            break
        fi
        sleep 1
        i=$((i + 1))
    done
    status=0
    wait "$pid" || status=$?
    rm -rf "$work/home"
}

# same_stills <folder> <folder> <names...>: each still that both runs wrote has the same bytes
# in both (a name that was in the way of one run holds no still there).
same_stills()
{
    a="$1"
    b="$2"
    shift 2
    for name in "$@"; do
        [ -f "$a/$name" ] && [ -f "$b/$name" ] || continue
        cmp -s "$a/$name" "$b/$name" || fail "$name differs between two runs"
    done
}

models="00_Model-3D_Chrome.png 01_Model-3D_Shatter.png 02_Model-3D_Dust.png 03_Model-3D_Hologram.png
        04_Model-3D_Wire.png 05_Model-3D_Iridescent.png"
scenes="00_Neon-Tunnel.png 01_Ink-Flow.png 02_Kaleido-Bloom.png 03_Liquid-Metal.png 04_Fractal-Dive.png 05_Spectrum.png"

# An ASCII STL of 40000 facets: parsing and finishing it take a few frames, and Mesa's software
# renderer still draws it fast enough.
awk 'BEGIN {
    print "solid slow"
    for (i = 0; i < 40000; ++i) {
        x = i % 200; y = int (i / 200); z = (x * 7 + y * 3) % 5
        printf "facet normal 0 0 1\n outer loop\n  vertex %d %d %d\n  vertex %d %d %d\n  vertex %d %d %d\n endloop\nendfacet\n", x, y, z, x + 1, y, z, x, y + 1, z + 1
    }
    print "endsolid slow"
}' > "$work/slow.stl"

echo "--- a model that takes a while to load; a still that cannot be opened, and one whose name is a FIFO"
d="$work/blocked"
mkdir -p "$d/01_Model-3D_Shatter.png"
mkfifo "$d/03_Model-3D_Hologram.png"
run_dump "$d" model "$work/slow.stl"
[ "$status" -ne 0 ] || fail "exit status 0 after two stills could not be written"
for name in 00_Model-3D_Chrome.png 02_Model-3D_Dust.png 04_Model-3D_Wire.png 05_Model-3D_Iridescent.png; do
    [ -s "$d/$name" ] || fail "the dump did not go on after a failure: no $name"
done
if [ -f "$d/done.txt" ]; then
    tr -d '\r' < "$d/done.txt" > "$work/done"
    head -n 1 "$work/done" | grep -Eq '^fps [0-9]+\.[0-9]$' || fail "done.txt does not start with the rate"
    grep -Fxq "Could not write $d/01_Model-3D_Shatter.png" "$work/done" || fail "done.txt does not name 01_Model-3D_Shatter.png"
    grep -Fxq "Could not write $d/03_Model-3D_Hologram.png" "$work/done" || fail "done.txt does not name 03_Model-3D_Hologram.png"
    [ "$(wc -l < "$work/done")" -eq 3 ] || fail "done.txt names more than the two stills"
    cat "$d/done.txt"
else
    fail "no done.txt"
fi
[ -p "$d/03_Model-3D_Hologram.png" ] || fail "the FIFO was replaced"

echo "--- the same model with nothing in the way"
d="$work/model"
run_dump "$d" model "$work/slow.stl"
[ "$status" -eq 0 ] || fail "model run exited with status $status"
for name in $models; do
    [ -s "$d/$name" ] || fail "missing $name"
done
same_stills "$work/blocked" "$d" $models

echo "--- done.txt cannot be written"
d="$work/nodone"
mkdir -p "$d/done.txt"
touch "$d/done.txt/keep"   # an empty folder would simply be replaced
run_dump "$d" scenes
[ "$status" -ne 0 ] || fail "exit status 0 when done.txt could not be written"
for name in $scenes; do
    [ -s "$d/$name" ] || fail "missing $name"
done

echo "--- the same scenes with nothing in the way"
d="$work/scenes"
run_dump "$d" scenes
[ "$status" -eq 0 ] || fail "scenes run exited with status $status"
for name in $scenes; do
    [ -s "$d/$name" ] || fail "missing $name"
done
same_stills "$work/nodone" "$d" $scenes

if [ -n "$failed" ]; then
    tail -n 20 "$work/app.log"
    exit 1
fi

echo "all dump failure checks pass"
