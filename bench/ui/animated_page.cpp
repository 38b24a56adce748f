/*
 * Supplies an animated test page and the screen checks that locate it and read it. Above ten
 * moving boxes, the page draws a marker square, a 16-cell strip that encodes a frame counter in
 * binary, and a target that toggles colour on each pointer press. wait_on_screen and wait_gone
 * find the marker by its colour. start_until_shown starts a program and waits for the marker,
 * starting the program again if it exits. frame_number reads the counter from the strip, relative
 * to the origin that wait_on_screen returns.
 */
#include "bench/ui/animated_page.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "bench/support/stop_process.hpp"

namespace bench::animated_page {

// Cell i of the strip is white when bit i of frame is set, and frame wraps at 16 bits. Pressing s
// freezes the page on its current frame. The first frame also asks the client to show its main
// window.
std::string html() {
    // Ten boxes move and turn over the whole page, each frame; the marker, the strip and the
    // target stay above them.
    return R"(<!doctype html><title>animated</title><style>
html,body{margin:0;width:100%;height:100%;overflow:hidden;background:#0b1a2a}
#marker{position:absolute;left:8px;top:8px;width:16px;height:16px;background:#13579b;z-index:2}
#strip{position:absolute;left:0;top:24px;display:flex;z-index:2}
#strip i{width:8px;height:8px;background:#000}
#target{position:absolute;left:465px;top:315px;width:200px;height:150px;background:#204060;
  z-index:2}
.box{position:absolute;left:0;top:0;width:140px;height:140px;border-radius:24px;opacity:.85}
</style><div id=marker></div><div id=strip></div><div id=target></div><script>
const strip = document.getElementById('strip');
for (let i = 0; i < 16; ++i) strip.appendChild(document.createElement('i'));
const boxes = [];
for (let i = 0; i < 10; ++i) {
  const box = document.createElement('div');
  box.className = 'box';
  box.style.background = `hsl(${i * 36},70%,55%)`;
  document.body.appendChild(box);
  boxes.push(box);
}
let frame = 0;
let still = false;
addEventListener('keydown', e => { if (e.key === 's') still = true; });
function animate(time) {
  if (still) return;
  frame = (frame + 1) & 0xffff;
  for (let i = 0; i < 16; ++i) strip.children[i].style.background = (frame >> i) & 1 ? '#fff' : '#000';
  boxes.forEach((box, i) => {
    const a = time / 1000 * (0.5 + i * 0.1) + i;
    box.style.transform = `translate(${(Math.sin(a) * 0.5 + 0.5) * 990}px,` +
        `${(Math.cos(a * 1.3) * 0.5 + 0.5) * 640}px) rotate(${a}rad)`;
  });
  requestAnimationFrame(animate);
}
requestAnimationFrame(time => {
  animate(time);
  if (window.ExcuteCpp) ExcuteCpp('show_pop_wnd', JSON.stringify({wnd_id: 'main'}), '');
});
let pressed = false;
document.getElementById('target').addEventListener('pointerdown', e => {
  pressed = !pressed;
  e.target.style.background = pressed ? '#e0a020' : '#20a0e0';
});
</script>)";
}

std::optional<screen_point_t> wait_on_screen(const screen_probe_t& screen,
                                             std::chrono::milliseconds patience,
                                             std::optional<screen_point_t> likely) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const auto marker_at = [&screen](const screen_point_t& at) {
        const auto square =
            screen.region(at.x + marker_inset, at.y + marker_inset, marker_size, marker_size);
        // An empty square, when the marker's place runs off screen, counts as not there.
        return !square.empty() &&
               std::all_of(square.begin(), square.end(),
                           [](std::uint32_t pixel) { return pixel == marker_colour; });
    };
    // Each round first polls the likely place every millisecond for up to 200 ms, since that check
    // reads only the marker's square. It then falls back to one full-screen scan. Without a likely
    // place, only full scans run, 20 ms apart. Being a do-while, the loop makes at least one scan
    // even with zero patience.
    do {
        const auto next_scan = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (likely && std::chrono::steady_clock::now() < std::min(next_scan, deadline)) {
            if (marker_at(*likely)) {
                return likely;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (auto found = screen.find_square(marker_colour, marker_size)) {
            // find_square returns the marker's top-left corner. Subtracting marker_inset gives the
            // page origin, which is the same origin that marker_at adds the inset back to.
            return screen_point_t{found->x - marker_inset, found->y - marker_inset};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::optional<shown_t> start_until_shown(const std::function<pid_t()>& start,
                                         const screen_probe_t& screen,
                                         std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The origin stays unset until the marker is found.
    shown_t shown{start(), {}};
    while (std::chrono::steady_clock::now() < deadline) {
        // The short waits let an exit be noticed within about half a second.
        if (auto found = wait_on_screen(screen, std::chrono::milliseconds(500))) {
            shown.origin = *found;
            return shown;
        }
        // With WNOHANG, waitpid returns the pid only once the child has exited and been reaped. A
        // restart therefore follows a real exit, and the pause comes before the program is started
        // again.
        if (waitpid(shown.pid, nullptr, WNOHANG) == shown.pid) {
            std::fprintf(stderr, "the program ended before showing the page; again in 5 s\n");
            std::this_thread::sleep_for(std::chrono::seconds(5));
            shown.pid = start();
        }
    }
    // On timeout the program started last is ended, so none is left running.
    stop_process(shown.pid);
    return std::nullopt;
}

bool wait_gone(const screen_probe_t& screen, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Returns true as soon as no marker square is found anywhere on the screen. It returns false
    // only when the marker is still seen after the deadline.
    while (screen.find_square(marker_colour, marker_size)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int frame_number(const screen_probe_t& screen, const screen_point_t& origin) {
    // The strip's middle row, read at each cell's centre.
    const auto row =
        screen.region(origin.x, origin.y + strip_top + cell_size / 2, strip_cells * cell_size, 1);
    if (row.empty()) {
        // -1 means the strip could not be read, because no value read from the strip is negative.
        return -1;
    }
    int number = 0;
    for (int cell = 0; cell < strip_cells; ++cell) {
        // Cells are either white or black, so the green byte alone separates them. For example,
        // cells 0 and 2 white and the rest black give bits 0 and 2, which is 5.
        const std::uint32_t green = (row[cell * cell_size + cell_size / 2] >> 8) & 0xff;
        number |= green > 0x80 ? 1 << cell : 0;
    }
    return number;
}

}  // namespace bench::animated_page
