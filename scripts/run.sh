#!/usr/bin/env bash
# Installs, builds and runs the client from its runnable tree (build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ ! -x build/bin/skivora ]; then
    echo "run: the client program is not built yet; the foundation and its tests are." >&2
    exit 0
fi
exec build/bin/skivora "$@"
