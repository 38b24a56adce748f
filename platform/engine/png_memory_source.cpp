/*
 * libpng's read callback for frames in memory: each read takes bytes from next and shrinks left,
 * so what remains after the header is what read_rgba bounds pixel counts by.
 */
#include "platform/engine/png_memory_source.hpp"

#include <cstring>

namespace engine {

void read_png_from_memory(png_structp reader, png_bytep out, png_size_t count) {
    auto* source = static_cast<png_memory_source_t*>(png_get_io_ptr(reader));
    if (count > source->left) {
        // png_error does not return, so no copy past the end happens.
        png_error(reader, "truncated");
    }
    std::memcpy(out, source->next, count);
    source->next += count;
    source->left -= count;
}

}  // namespace engine
