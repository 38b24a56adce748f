#pragma once
// The page the window benchmarks show: animated all over, and readable from the screen. Near
// its top-left corner (inset, as a window's corner may be rounded) is a marker square of a
// colour found nowhere else, so the page is found on the screen whatever frame the window has;
// below it a strip of 16 cells shows the number of the page's animation frame in binary (white
// for 1), so distinct frames reaching the window can be counted from its pixels; a target box
// changes colour at each pointer press; a press of the S key stops the animation. The main page
// of the client asks for its window once it has painted.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <X11/keysym.h>

#include "bench/support/screen_probe.hpp"

namespace bench::animated_page {

constexpr int width = 1130;
constexpr int height = 780;
constexpr std::uint32_t marker_colour = 0x13579b;
constexpr int marker_size = 16;
constexpr int marker_inset = 8;  // from the page's left and top edges
// The frame number's strip, relative to the page's top-left corner.
constexpr int strip_top = 24;
constexpr int strip_cells = 16;
constexpr int cell_size = 8;
// The target box's centre, relative to the page's top-left corner.
constexpr int target_x = 565;
constexpr int target_y = 390;
constexpr KeySym still_key = XK_s;

std::string html();

// Where the page's top-left corner is on the screen, once it shows there within the patience.
// Where it is likely to come (where it was before) is watched closely; the whole screen, slow
// to read, now and then.
std::optional<screen_point_t> wait_on_screen(const screen_probe_t& screen,
                                             std::chrono::milliseconds patience,
                                             std::optional<screen_point_t> likely = std::nullopt);

struct shown_t {
    pid_t pid = -1;
    screen_point_t origin;  // the page's top-left corner on the screen
};
// Starts a program showing the page and waits until the page is on the screen. A program that
// ends first (a client finding another one holding the machine's single-instance lock) is
// started again a little later, until the patience runs out; then nullopt, the program ended.
std::optional<shown_t> start_until_shown(const std::function<pid_t()>& start,
                                         const screen_probe_t& screen,
                                         std::chrono::seconds patience);
// Waits until the page shows nowhere on the screen any more; false if it still does.
bool wait_gone(const screen_probe_t& screen, std::chrono::milliseconds patience);

// The frame number the page at origin shows now; -1 when the strip cannot be read.
int frame_number(const screen_probe_t& screen, const screen_point_t& origin);

}  // namespace bench::animated_page
