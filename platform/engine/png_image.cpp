#include "platform/engine/png_image.hpp"

#include <png.h>

#include <algorithm>
#include <array>

#include "platform/engine/png_memory_source.hpp"
#include "platform/engine/truecolour_png.hpp"

namespace engine {
namespace {

// Every kind of PNG as 8-bit RGBA rows. libpng reports errors by jumping back here.
bool read_rgba(png_structp reader, png_infop info, png_memory_source_t& source, int& width,
               int& height, std::vector<std::uint8_t>& rgba) {
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(reader)) != 0) {
        return false;
    }
    png_set_read_fn(reader, &source, read_png_from_memory);
    png_set_user_limits(reader, largest_png_side, largest_png_side);
    // Frames come whole from the browser over a local pipe, and are read for every frame
    // painted: checking their checksums would cost a tenth of the decoding and find nothing.
    png_set_crc_action(reader, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(reader, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(reader, info);
    png_set_expand(reader);  // palettes, small grey depths and transparency chunks
    png_set_strip_16(reader);
    png_set_gray_to_rgb(reader);
    png_set_add_alpha(reader, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(reader);
    png_read_update_info(reader, info);
    const png_uint_32 columns = png_get_image_width(reader, info);
    const png_uint_32 lines = png_get_image_height(reader, info);
    // Pixels of a single bit each are the most a byte of image data can stand for.
    const std::size_t most_pixels = source.left * most_inflated_per_byte * 8;
    if (png_get_rowbytes(reader, info) != static_cast<std::size_t>(columns) * 4 ||
        static_cast<std::size_t>(columns) * lines > most_pixels) {
        return false;
    }
    rgba.resize(static_cast<std::size_t>(columns) * lines * 4);
    rows.resize(lines);
    for (png_uint_32 line = 0; line < lines; ++line) {
        rows[line] = rgba.data() + static_cast<std::size_t>(line) * columns * 4;
    }
    png_read_image(reader, rows.data());
    width = static_cast<int>(columns);
    height = static_cast<int>(lines);
    return true;
}

}  // namespace

std::vector<std::uint8_t> base64_decode(std::string_view text) {
    static constexpr std::uint8_t skipped = 0xff;
    static constexpr auto table = [] {
        std::array<std::uint8_t, 256> values{};
        values.fill(skipped);
        constexpr std::string_view alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < alphabet.size(); ++i) {
            values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
        }
        return values;
    }();
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::uint8_t* out = bytes.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = in + text.size();
    // Four characters at a time while all four are in the alphabet, as in a frame's text;
    // whatever else comes (padding, line breaks) goes one character at a time from there.
    while (end - in >= 4) {
        const std::uint32_t a = table[in[0]], b = table[in[1]], c = table[in[2]], d = table[in[3]];
        if ((a | b | c | d) > 63) {
            break;
        }
        const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
        out[0] = static_cast<std::uint8_t>(group >> 16);
        out[1] = static_cast<std::uint8_t>(group >> 8);
        out[2] = static_cast<std::uint8_t>(group);
        out += 3;
        in += 4;
    }
    unsigned accumulator = 0;
    int bits = 0;
    for (; in != end; ++in) {
        const std::uint8_t value = table[*in];
        if (value == skipped) {
            continue;
        }
        accumulator = (accumulator << 6) | value;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *out++ = static_cast<std::uint8_t>((accumulator >> bits) & 0xff);
        }
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

bool png_size_base64(std::string_view text, int& width, int& height) {
    // Signature (8 bytes), the header chunk's length and type (8), then width and height as
    // big-endian 32-bit numbers: the first 24 bytes are the first 32 base64 characters.
    constexpr std::size_t header_bytes = 24;
    static constexpr std::array<std::uint8_t, 16> start{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                                        0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    const std::vector<std::uint8_t> bytes = base64_decode(text.substr(0, 32));
    if (bytes.size() < header_bytes || !std::equal(start.begin(), start.end(), bytes.begin())) {
        return false;
    }
    const auto number = [&](std::size_t at) {
        return static_cast<int>((std::uint32_t{bytes[at]} << 24) |
                                (std::uint32_t{bytes[at + 1]} << 16) |
                                (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3]);
    };
    width = number(16);
    height = number(20);
    return true;
}

bool decode_png_argb(std::span<const std::uint8_t> png, argb_image_t& image) {
    switch (decode_truecolour_png(png, image)) {
        case truecolour_png_result_t::decoded:
            return true;
        case truecolour_png_result_t::broken:
            return false;
        case truecolour_png_result_t::other_kind:
            break;
    }
    if (png.size() < 8 || png_sig_cmp(png.data(), 0, 8) != 0) {
        return false;
    }
    png_structp reader = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr,
        [](png_structp failed, png_const_charp) { png_longjmp(failed, 1); },
        [](png_structp, png_const_charp) {});
    if (reader == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(reader);
    png_memory_source_t source{png.data(), png.size()};
    std::vector<std::uint8_t> rgba;
    const bool read =
        info != nullptr && read_rgba(reader, info, source, image.width, image.height, rgba);
    png_destroy_read_struct(&reader, info != nullptr ? &info : nullptr, nullptr);
    if (!read) {
        return false;
    }
    image.pixels.resize(rgba.size() / 4);
    image.opaque = true;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint8_t* pixel = &rgba[i * 4];
        image.pixels[i] = (std::uint32_t{pixel[3]} << 24) | (std::uint32_t{pixel[0]} << 16) |
                          (std::uint32_t{pixel[1]} << 8) | pixel[2];
        image.opaque = image.opaque && pixel[3] == 0xff;
    }
    return true;
}

}  // namespace engine
