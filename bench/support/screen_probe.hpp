#pragma once
// What a test display's screen shows, read as another X client reads it: the root window's
// pixels, colour only (0xRRGGBB). Each read is one round trip to the server.
#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct screen_point_t {
    int x = 0;
    int y = 0;
};

class screen_probe_t {
public:
    // Throws std::runtime_error when the display cannot be opened.
    explicit screen_probe_t(const std::string& display_name);

    // This probe's own connection, for input it sends (XTest) in order with its reads.
    Display* connection() const { return display_.get(); }
    std::uint32_t root() const;
    int width() const;
    int height() const;

    // 0xff000000 (no colour) when the pixel cannot be read.
    std::uint32_t pixel(int x, int y) const;
    // The region's pixels row by row; empty when it cannot be read.
    std::vector<std::uint32_t> region(int x, int y, int width, int height) const;
    // The top-left corner of the first square of size x size pixels all of the colour,
    // scanning rows from the top (a lone pixel of the colour, in a gradient say, is not one).
    std::optional<screen_point_t> find_square(std::uint32_t colour, int size) const;

private:
    struct closer_t {
        void operator()(Display* display) const { XCloseDisplay(display); }
    };
    std::unique_ptr<Display, closer_t> display_;
};

}  // namespace bench
