#pragma once
// Feeds libpng from bytes already in memory: the frames come whole over the browser's pipe.
#include <png.h>

#include <cstddef>
#include <cstdint>

namespace engine {

struct png_memory_source_t {
    const std::uint8_t* next;
    std::size_t left;
};

// For png_set_read_fn with a png_memory_source_t; reading past the end is a libpng error.
void read_png_from_memory(png_structp reader, png_bytep out, png_size_t count);

}  // namespace engine
