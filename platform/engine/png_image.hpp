#pragma once
// Painted frames arrive as base64 PNG; decoded here to rows of 32-bit pixels.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace engine {

// Pixels as 0xAARRGGBB words, the layout of X's 32-bit images and cairo's ARGB32 surfaces, so
// a frame goes to the window without being rearranged.
struct argb_image_t {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // rows of width words
    bool opaque = false;                // every alpha is 0xff
};

// Images wider or taller are refused: no screen is, and what a forged header makes us allocate
// stays bounded.
constexpr int largest_png_side = 16384;
// Deflate makes at most about 1032 bytes of each byte it is given: an image that says it holds
// more pixels than its bytes can make is broken, found before its rows are allocated.
constexpr std::size_t most_inflated_per_byte = 1032;

// Characters outside the alphabet (padding, line breaks) are skipped.
std::vector<std::uint8_t> base64_decode(std::string_view text);

// The size a base64 PNG image declares in its header, without decoding its pixels; false when
// the text does not start like a PNG image.
bool png_size_base64(std::string_view text, int& width, int& height);

// False when the bytes are not a whole PNG image.
bool decode_png_argb(std::span<const std::uint8_t> png, argb_image_t& image);

}  // namespace engine
