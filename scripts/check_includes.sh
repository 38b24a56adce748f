#!/usr/bin/env bash
# Fails when a layer includes a folder above it. Layers, lowest first:
#   foundation -> platform -> net -> client and updater (side by side, never each other)
#   -> the programs (client/app, updater/program, tools), which nothing below includes.
set -euo pipefail
cd "$(dirname "$0")/.."

# The layer rank of a path inside the tree; empty for folders outside the layering.
rank() {
    case "$1" in
    foundation/*) echo 0 ;;
    platform/*) echo 1 ;;
    net/*) echo 2 ;;
    client/app/* | updater/program/* | tools/*) echo 4 ;;
    client/* | updater/*) echo 3 ;;
    esac
}

# The client and the updater, programs included, never include each other.
side() {
    case "$1" in
    client/*) echo client ;;
    updater/*) echo updater ;;
    esac
}

failures=0
while IFS= read -r file; do
    from=$(rank "$file")
    [[ -n $from ]] || continue
    while IFS=: read -r line target; do
        to=$(rank "$target")
        [[ -n $to ]] || continue
        from_side=$(side "$file")
        to_side=$(side "$target")
        if ((to > from)) || [[ -n $from_side && -n $to_side && $from_side != "$to_side" ]]; then
            echo "$file:$line: includes \"$target\" from a layer above or beside it" >&2
            failures=$((failures + 1))
        fi
    done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
        sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
done < <(git ls-files 'foundation/*' 'platform/*' 'net/*' 'client/*' 'updater/*' 'tools/*' |
    grep -E '\.(cpp|hpp|h)$')

if ((failures)); then
    echo "check_includes: $failures include(s) against the layer order" >&2
    exit 1
fi
echo "check_includes: every include points down the layers"
