#pragma once
// Reads the one kind of PNG image Chromium paints (8-bit RGB or RGBA, not interlaced) in a single
// pass over its rows, straight into the words a window shows: libpng's general path, and a
// second pass to rearrange its bytes, took several times as long for every frame.
#include <cstdint>
#include <span>

#include "platform/engine/png_image.hpp"

namespace engine {

enum class truecolour_png_result_t {
    decoded,
    // Palettes, grey, other depths, interlacing, a transparent colour key, unknown critical
    // chunks: a general decoder reads these (or finds them broken).
    other_kind,
    broken,  // the right kind, but its pixels are cut short, too many or corrupt
};

// Checksums are not checked: frames come whole over a local pipe, once per frame painted.
truecolour_png_result_t decode_truecolour_png(std::span<const std::uint8_t> png,
                                              argb_image_t& image);

}  // namespace engine
