/*
 * Reads the pixels of an X display's root window through one Xlib connection that the probe owns.
 * pixel and find_square both go through region. region checks bounds against the screen size,
 * fetches a ZPixmap image with XGetImage, and converts it row by row into 0xRRGGBB values.
 * find_square reads the whole screen once and then searches it in memory.
 */
#include "bench/support/screen_probe.hpp"

#include <X11/Xutil.h>

#include <stdexcept>

namespace bench {
namespace {

int host_byte_order() {
    const std::uint16_t probe = 1;
    // On a little-endian host the first byte of 1 is 1, which matches X's LSBFirst image order.
    return *reinterpret_cast<const std::uint8_t*>(&probe) == 1 ? LSBFirst : MSBFirst;
}

}  // namespace

screen_probe_t::screen_probe_t(const std::string& display_name)
    : display_(XOpenDisplay(display_name.c_str())) {
    if (!display_) {
        throw std::runtime_error("cannot open " + display_name);
    }
}

std::uint32_t screen_probe_t::root() const {
    return static_cast<std::uint32_t>(DefaultRootWindow(display_.get()));
}

int screen_probe_t::width() const {
    return DisplayWidth(display_.get(), DefaultScreen(display_.get()));
}

int screen_probe_t::height() const {
    return DisplayHeight(display_.get(), DefaultScreen(display_.get()));
}

std::uint32_t screen_probe_t::pixel(int x, int y) const {
    const auto pixels = region(x, y, 1, 1);
    // 0xff000000 can never equal a pixel that was read, because region masks every value to 24
    // bits.
    return pixels.empty() ? 0xff000000u : pixels.front();
}

std::vector<std::uint32_t> screen_probe_t::region(int x, int y, int width, int height) const {
    std::vector<std::uint32_t> out;
    // A region reaching past any edge gives an empty result, never a partial one.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > this->width() ||
        y + height > this->height()) {
        return out;
    }
    XImage* image =
        XGetImage(display_.get(), DefaultRootWindow(display_.get()), x, y,
                  static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return out;
    }
    out.reserve(static_cast<std::size_t>(width) * height);
    // 32 bits a pixel in the machine's order (what Xvfb's 24-bit screens give) are read
    // directly: the whole screen is read this way while waiting for a window.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == host_byte_order();
    for (int row = 0; row < height; ++row) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(
            image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line);
        for (int column = 0; column < width; ++column) {
            // When the format is not 32-bit host order, XGetPixel decodes each pixel whatever its
            // depth or byte order.
            const auto pixel =
                direct ? line[column] : static_cast<std::uint32_t>(XGetPixel(image, column, row));
            // Dropping the top byte lets values compare directly with 0xRRGGBB colours.
            out.push_back(pixel & 0xffffffu);
        }
    }
    XDestroyImage(image);
    return out;
}

std::optional<screen_point_t> screen_probe_t::find_square(std::uint32_t colour, int size) const {
    const int columns = width();
    const int rows = height();
    const auto pixels = region(0, 0, columns, rows);
    if (pixels.empty()) {
        return std::nullopt;
    }
    // Pixels are stored row after row, each row columns wide, so (x, y) is at y * columns + x.
    const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * columns + x]; };
    const auto square_at = [&](int left, int top) {
        for (int y = top; y < top + size; ++y) {
            for (int x = left; x < left + size; ++x) {
                if (at(x, y) != colour) {
                    return false;
                }
            }
        }
        return true;
    };
    // Corners whose square would run past an edge are never tried. Checking the single pixel first
    // avoids the full square test at most positions, and the first match in row order wins.
    for (int y = 0; y + size <= rows; ++y) {
        for (int x = 0; x + size <= columns; ++x) {
            if (at(x, y) == colour && square_at(x, y)) {
                return screen_point_t{x, y};
            }
        }
    }
    return std::nullopt;
}

}  // namespace bench
