/*
 * Renders the icon as a filled circle with a one-pixel soft rim into a square buffer of
 * premultiplied ARGB pixels, row by row.
 */
#include "client/ui/frame_icon.hpp"

#include <cmath>

namespace tovik::ui {

window::image_t frame_icon(int size) {
    window::image_t image;
    image.width = size;
    image.height = size;
    image.pixels.resize(static_cast<std::size_t>(size) * size);
    const double centre = (size - 1) / 2.0;
    const double radius = size / 2.0 - 0.5;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double dx = x - centre;
            const double dy = y - centre;
            // Coverage is how far the pixel centre lies inside the circle's edge, clamped to 0..1
            // below; at size 32 the centre is 15.5 and the radius 15.5, so pixel (0,15) at
            // distance about 15.51 gets about 0.49, a half-covered rim pixel.
            const double coverage = radius + 0.5 - std::sqrt(dx * dx + dy * dy);
            const double alpha = coverage >= 1 ? 1 : coverage <= 0 ? 0 : coverage;
            // Premultiplied ARGB of #3AA0FF.
            const auto channel = [alpha](int value) {
                return static_cast<std::uint32_t>(value * alpha + 0.5);
            };
            image.pixels[static_cast<std::size_t>(y) * size + x] =
                channel(255) << 24 | channel(0x3A) << 16 | channel(0xA0) << 8 | channel(0xFF);
        }
    }
    return image;
}

}  // namespace tovik::ui
