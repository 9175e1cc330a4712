#!/bin/sh
# The dump mode when its files cannot be written, and when its model takes a while to load.
# A dump that could not write a still or "done.txt" must not look finished: "done.txt" names
# each still that failed and the application quits with a non-zero status. A model still must
# show the requested model however long it takes to load, the same in every run.
# Usage: dump_failures_test.sh <path to the Driftglow program>
set -u

app="$1"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=""
limit_files=""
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
        if [ -n "$limit_files" ]; then
            # Writes past the limit fail (EFBIG) instead of ending the process.
            trap '' XFSZ
            ulimit -f "$limit_files"
        fi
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

scenes="00_Neon-Tunnel.png 01_Ink-Flow.png 02_Kaleido-Bloom.png 03_Liquid-Metal.png 04_Fractal-Dive.png 05_Spectrum.png"

echo "--- a still that cannot be opened, and one whose name is a FIFO"
d="$work/blocked"
mkdir -p "$d/01_Ink-Flow.png"
mkfifo "$d/03_Liquid-Metal.png"
run_dump "$d" scenes
[ "$status" -ne 0 ] || fail "exit status 0 after two stills could not be written"
for name in 00_Neon-Tunnel.png 02_Kaleido-Bloom.png 04_Fractal-Dive.png 05_Spectrum.png; do
    [ -s "$d/$name" ] || fail "the dump did not go on after a failure: no $name"
done
if [ -f "$d/done.txt" ]; then
    tr -d '\r' < "$d/done.txt" > "$work/done"
    head -n 1 "$work/done" | grep -Eq '^fps [0-9]+\.[0-9]$' || fail "done.txt does not start with the rate"
    grep -Fxq "Could not write $d/01_Ink-Flow.png" "$work/done" || fail "done.txt does not name 01_Ink-Flow.png"
    grep -Fxq "Could not write $d/03_Liquid-Metal.png" "$work/done" || fail "done.txt does not name 03_Liquid-Metal.png"
    [ "$(wc -l < "$work/done")" -eq 3 ] || fail "done.txt names more than the two stills"
    cat "$d/done.txt"
else
    fail "no done.txt"
fi
[ -p "$d/03_Liquid-Metal.png" ] || fail "the FIFO was replaced"

echo "--- done.txt cannot be written"
d="$work/nodone"
mkdir -p "$d/done.txt"
touch "$d/done.txt/keep"   # an empty folder would simply be replaced
run_dump "$d" scenes
[ "$status" -ne 0 ] || fail "exit status 0 when done.txt could not be written"
for name in $scenes; do
    [ -s "$d/$name" ] || fail "missing $name"
done

echo "--- writes cut short by the file size limit"
d="$work/limited"
mkdir -p "$d"
limit_files=40   # blocks: far below the size of a still, well above that of done.txt
run_dump "$d" scenes
limit_files=""
[ "$status" -ne 0 ] || fail "exit status 0 after every still was cut short"
if [ -f "$d/done.txt" ]; then
    for name in $scenes; do
        grep -Fq "Could not write $d/$name" "$d/done.txt" || fail "done.txt does not name $name"
    done
else
    fail "no done.txt"
fi

echo "--- a model that takes a while to load"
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
for run in 1 2; do
    run_dump "$work/model$run" model "$work/slow.stl"
    [ "$status" -eq 0 ] || fail "model run $run exited with status $status"
done
run_dump "$work/knot" model
[ "$status" -eq 0 ] || fail "knot run exited with status $status"
for name in 00_Model-3D_Chrome.png 01_Model-3D_Shatter.png 02_Model-3D_Dust.png 03_Model-3D_Hologram.png 04_Model-3D_Wire.png 05_Model-3D_Iridescent.png; do
    cmp -s "$work/model1/$name" "$work/model2/$name" || fail "$name differs between two runs with the same model"
    cmp -s "$work/model1/$name" "$work/knot/$name" && fail "$name shows the built-in knot, not the model"
done

if [ -n "$failed" ]; then
    tail -n 20 "$work/app.log"
    exit 1
fi

echo "all dump failure checks pass"
