#!/usr/bin/env bash
# Installs, builds and runs the client from its runnable tree (build/bin); Ctrl+C quits it.
# With no arguments the client starts as the updater starts it ("--update" and a process id),
# so it runs in the foreground instead of handing over to the updater first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh skivora update standin_player
if [ "$#" -eq 0 ]; then
    set -- --update "$$"
fi
if [ -z "${DISPLAY:-}" ]; then
    echo "run: no display: the client runs headless, its pages load without windows"
fi
echo "run: build/bin/skivora $*; logs in build/bin/log/, the stand-in player's in build/bin/Varnel/logs/"
exec build/bin/skivora "$@"
