#!/usr/bin/env bash
# Pictures for the README, taken on a desktop of its own (Xvfb with openbox): the client from the
# runnable tree with its own pages and the stand-in player. The main page, then Play pressed with
# a click and the hover ball over the player. The client's browser runs in Chinese (zh-CN).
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
# Where the Play button is, once the page shows its video choices and the servers' delays (only
# in this copy of the pages).
cat >>"$tree/html/index.js" <<'SCRIPT'
const report_play = setInterval(() => {
  const measured = [...document.querySelectorAll('#servers .delay')].some((cell) => cell.textContent !== '—');
  if ($('fps').options.length === 0 || !measured) return;
  clearInterval(report_play);
  const play = $('play').getBoundingClientRect();
  client.log(`play button at ${Math.round(play.x + play.width / 2)} ${Math.round(play.y + play.height / 2)}`);
}, 200);
SCRIPT
log() { cat "$tree/log/$1-$(date +%Y%m%d).log" 2>/dev/null; }

main_window() { python3 -c 'import struct; print(struct.unpack("<I", open("/dev/shm/ostrani_cli_mapfile", "rb").read(4))[0])'; }
main_shown() { xwininfo -id "$(main_window)" | grep -q IsViewable; }
# The page's log lines reach the file within the client's 10-second flush.
play_reported() { log web | grep -q 'play button at'; }
# The ball's page window covers the screen once the client lays it over the player.
ball_shown() {
    for page in $(xdotool search --onlyvisible --class OSRWindow); do
        xwininfo -id "$page" | grep -q 'geometry 1920x1080' && return 0
    done
    return 1
}

"$tree/skivora" --update $$ >"$tree/client.out" 2>&1 &
started+=($!)
wait_for 60 "the main page" play_reported
wait_for 30 "the main page window" main_shown
window=$(main_window)
sleep 2 # the page's last paint reaches the window
import -window "$window" "$out/main-page.png"
echo "$out/main-page.png"

# Play, clicked where the page says its button is; the player opens and the ball floats over it.
read -r x y < <(log web | sed -n 's/.*play button at \([0-9]*\) \([0-9]*\)$/\1 \2/p' | tail -1)
xdotool mousemove --sync --window "$window" "$x" "$y" click 1
wait_for 30 "the player's window" xdotool search --onlyvisible --class SDL_app
wait_for 30 "the hover ball" ball_shown
sleep 3 # the player's status and delay reach the page and the ball
import -window root "$out/ball-over-player.png"
echo "$out/ball-over-player.png"
