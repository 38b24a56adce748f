#!/usr/bin/env bash
# Installs, builds, checks formatting and runs every test (unit and end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check_format.sh
preset=${SKIVORA_PRESET:-default}
ctest --preset "$preset" -j "$(nproc)" --timeout 300 "$@"
