// Painted frames are read from another program's pipe: any bytes must give a whole image or
// nothing, on the fast path for Chromium's kind of PNG and on libpng's for the rest.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/engine/png_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::argb_image_t image;
    if (!engine::decode_png_argb(std::span<const std::uint8_t>(data, size), image)) {
        return 0;
    }
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
        __builtin_trap();
    }
    for (const std::uint32_t pixel : image.pixels) {
        if (image.opaque && (pixel >> 24) != 0xff) {
            __builtin_trap();
        }
    }
    return 0;
}
