#!/usr/bin/env bash
# Pictures for the README, taken on a desktop of its own (Xvfb with openbox): the client from the
# runnable tree with its own pages and the stand-in player. The main page in English and in
# Chinese, then Play pressed with a click and the hover ball over the player.
# Writes docs/screenshots/*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh skivora update standin_player
out=$PWD/docs/screenshots
mkdir -p "$out"

tree=$(mktemp -d)
started=()
finish() {
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill "${started[i]}" 2>/dev/null && wait "${started[i]}" 2>/dev/null || true
    done
    rm -rf "$tree"
}
trap finish EXIT

# wait_for <seconds> <what> <command...>: until the command succeeds.
wait_for() {
    local limit=$(($1 * 10)) what=$2
    shift 2
    for ((i = 0; i < limit; i++)); do
        if "$@" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    echo "screenshots: gave up waiting for $what" >&2
    return 1
}

exec 3>"$tree/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
started+=($!)
wait_for 10 "Xvfb" test -s "$tree/display"
export DISPLAY=:$(head -1 "$tree/display")
openbox >/dev/null 2>&1 &
started+=($!)
wait_for 10 "openbox" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

cp -r build/bin/skivora build/bin/update build/bin/config build/bin/html build/bin/Varnel "$tree/"
# The stand-in player links, reports its delay and quality, and stays until it is ended.
cat >"$tree/Varnel/1.0/standin_script.txt" <<'SCRIPT'
status 1 0 linked
delay 14
quality {"fps":60,"bitrate":20,"loss":0}
sleep 600000
SCRIPT
# Where the Play button is, for the click (only in this copy of the pages).
cat >>"$tree/html/index.js" <<'SCRIPT'
requestAnimationFrame(() => {
  const play = $('play').getBoundingClientRect();
  client.log(`play button at ${Math.round(play.x + play.width / 2)} ${Math.round(play.y + play.height / 2)}`);
});
SCRIPT
log() { cat "$tree/log/$1-$(date +%Y%m%d).log" 2>/dev/null; }

main_window() { python3 -c 'import struct; print(struct.unpack("<I", open("/dev/shm/ostrani_cli_mapfile", "rb").read(4))[0])'; }
viewable() { xwininfo -id "$1" | grep -q IsViewable; }

# run_client <language>: starts the client and waits until its main page shows the delays.
run_client() {
    rm -rf "$tree/log"
    LANGUAGE=$1 LANG=$1.UTF-8 "$tree/skivora" --update $$ >"$tree/client.out" 2>&1 &
    client=$!
    started+=("$client")
    wait_for 60 "the main page's delays" sh -c "cat '$tree'/log/web-*.log | grep -q 'index shows delays'"
    wait_for 30 "the main page window" sh -c "$(declare -f main_window viewable); viewable \$(main_window)"
    window=$(main_window)
    sleep 2 # the page's last paint reaches the window
}

stop_client() {
    kill "$client"
    wait "$client" || true
}

run_client en_US
import -window "$window" "$out/main-page-en.png"
echo "$out/main-page-en.png"
stop_client

run_client zh_CN
import -window "$window" "$out/main-page-zh.png"
echo "$out/main-page-zh.png"

# Play, clicked where the page says its button is; the player opens and the ball floats over it.
read -r x y < <(log web | sed -n 's/.*play button at \([0-9]*\) \([0-9]*\)$/\1 \2/p' | tail -1)
xdotool mousemove --window "$window" "$x" "$y" click 1
wait_for 30 "the player's window" xdotool search --class SDL_app
wait_for 30 "the hover ball" sh -c "xdotool search --name . | while read -r w; do xprop -id \$w WM_CLASS; done | grep -qi ball"
sleep 2
import -window root "$out/ball-over-player.png"
echo "$out/ball-over-player.png"
