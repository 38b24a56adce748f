#!/usr/bin/env bash
# Pictures of the client's pages for the README, taken in headless Chromium outside the client:
# with no client behind them, the pages show "not available" where a command would answer.
# Writes docs/screenshots/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
out=docs/screenshots
mkdir -p "$out"

# The pages read servers.json with fetch(), which needs them served over HTTP.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory html >/dev/null 2>&1 &
server=$!
trap 'kill "$server"' EXIT
for _ in $(seq 50); do
    if python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/index.html')" 2>/dev/null; then
        break
    fi
    sleep 0.1
done

# shot <file> <page> <width,height> <language>
shot() {
    LANGUAGE="$4" chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
        --accept-lang="$4" --window-size="$3" --virtual-time-budget=8000 \
        --default-background-color=00000000 \
        --screenshot="$out/$1" "http://127.0.0.1:$port/$2" >/dev/null 2>&1
    echo "$out/$1"
}
shot main-page-en.png index.html 1222,720 en-US
shot main-page-zh.png index.html 1222,720 zh-CN
shot lock-page.png lock.html 800,450 en-US
shot settings-page.png settings.html 480,260 en-US
shot hover-ball.png hoverBall.html 100,100 en-US
