#!/bin/sh
# Checks GLSL sources as strict GLSL 3.30 core with glslangValidator (Khronos' reference
# front end), so that code only a lenient driver accepts fails here rather than on a user's
# machine.
#   check-glsl.sh <glslangValidator> <prelude.glsl> <file.glsl>...
# The stage comes from the name (*.vert.glsl, *.frag.glsl). A file whose first line is a
# "#version" line stands alone; any other file is a body and is checked behind the prelude,
# joined exactly as the program joins them. The prelude is also checked on its own.
set -eu

validator=$1
prelude=$2
shift 2

if ! command -v "$validator" >/dev/null 2>&1; then
    echo "glslangValidator not found (Debian package glslang-tools)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0

check() {  # check <label> <file with a .vert or .frag extension>
    if ! out=$("$validator" "$2" 2>&1); then
        printf '%s: FAILED\n%s\n' "$1" "$out"
        status=1
    else
        printf '%s: ok\n' "$1"
    fi
}

{ cat "$prelude"; printf '\nvoid main() {}\n'; } > "$work/prelude.frag"
check "$(basename "$prelude") (alone)" "$work/prelude.frag"

for file in "$@"; do
    name=$(basename "$file")
    case "$name" in
        "$(basename "$prelude")") continue ;;
        *.vert.glsl) stage=vert ;;
        *.frag.glsl) stage=frag ;;
        *) printf '%s: FAILED\nnot a .vert.glsl or .frag.glsl file\n' "$name"; status=1; continue ;;
    esac

    joined="$work/${name%%.*}.$stage"

    if head -n 1 "$file" | grep -q '^#version'; then
        cp "$file" "$joined"
    else
        cat "$prelude" "$file" > "$joined"
    fi

    check "$name" "$joined"
done

exit $status
