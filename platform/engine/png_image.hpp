#pragma once
// Painted frames arrive as base64 PNG; decoded here to RGBA rows.
#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

std::vector<std::uint8_t> base64_decode(std::string_view text);

// The size a base64 PNG image declares in its header, without decoding its pixels; false when
// the text does not start like a PNG image.
bool png_size_base64(std::string_view text, int& width, int& height);

// False when the bytes are not a PNG image.
bool decode_png_rgba(const std::vector<std::uint8_t>& png, int& width, int& height,
                     std::vector<std::uint8_t>& rgba);

}  // namespace engine
