#!/bin/sh
# Starts the standalone application on a display with no sound card, waits for its window,
# asks it to quit (SIGINT, which JUCE turns into a normal quit) and requires a clean exit.
# Usage: standalone_smoke.sh <path to the Driftglow program>
set -u

app="$1"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" sh "$0" "$@"
fi

# Fresh settings: no audio set-up or state from an earlier run.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" &
pid=$!

found=""
i=0
while [ $i -lt 200 ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "FAIL: the application exited (code $?) before its window appeared"
        exit 1
    fi
    if xwininfo -root -tree 2>/dev/null | grep -q '"Driftglow"'; then
        found=1
        break
    fi
    sleep 0.2
    i=$((i + 1))
done

if [ -z "$found" ]; then
    echo "FAIL: no window titled Driftglow within 40 s"
    kill -9 "$pid" 2>/dev/null
    exit 1
fi

echo "window is up"
sleep 2

if ! kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the application died after showing its window"
    exit 1
fi

kill -INT "$pid"

i=0
while kill -0 "$pid" 2>/dev/null; do
    if [ $i -ge 100 ]; then
        echo "FAIL: the application did not quit within 20 s of being asked"
        kill -9 "$pid" 2>/dev/null
        exit 1
    fi
    sleep 0.2
    i=$((i + 1))
done

wait "$pid"
rc=$?
if [ "$rc" -ne 0 ]; then
    echo "FAIL: the application exited with code $rc"
    exit 1
fi

echo "quit cleanly"
