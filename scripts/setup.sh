#!/usr/bin/env bash
# Installs what is missing from Debian's packages (listed in scripts/packages/*.txt), then
# configures and builds the targets named as arguments, or everything. Safe to run again:
# present packages are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${SKIVORA_PRESET:-default}

wanted=$(sed -e 's/#.*//' scripts/packages/*.txt | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for pkg in $wanted; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake --preset "$preset"
cmake --build --preset "$preset" ${1:+--target "$@"}
