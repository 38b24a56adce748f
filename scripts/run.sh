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
else
    echo "run: on display $DISPLAY: the main page opens once loaded; Play starts the stand-in player"
    echo "run: (build/bin/Varnel/1.0), the hover ball floats over it (a click brings the main page"
    echo "run: back), Ctrl+\\ shows or hides the ball, Ctrl+/ is the boss key; the page's close button,"
    echo "run: the tray menu or Ctrl+C here quits the client and the player"
fi
echo "run: build/bin/skivora $*; logs in build/bin/log/, the stand-in player's in build/bin/Varnel/logs/"
exec build/bin/skivora "$@"
