// The fast path for Chromium's kind of PNG: images written by libpng with each row filter, and
// images put together chunk by chunk to break them in the ways that matter.
#include "platform/engine/truecolour_png.hpp"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>

#include <array>
#include <csetjmp>
#include <string>
#include <vector>

namespace {

using engine::truecolour_png_result_t;
using bytes_t = std::vector<std::uint8_t>;

// A picture as rows of 8-bit samples without filter bytes; channels is 3 for RGB or 4 for RGBA.
struct picture_t {
    int width = 0;
    int height = 0;
    int channels = 3;
    bytes_t samples;  // rows of RGB or RGBA bytes
    // Packs each pixel into one word as alpha, red, green and blue from the high byte down, giving
    // RGB pixels alpha 0xff. For example, RGBA bytes 10 20 30 40 become 0x280a141e.
    std::vector<std::uint32_t> argb() const {
        std::vector<std::uint32_t> words;
        for (std::size_t at = 0; at < samples.size(); at += channels) {
            const std::uint32_t alpha = channels == 4 ? samples[at + 3] : 0xff;
            words.push_back(alpha << 24 | std::uint32_t{samples[at]} << 16 |
                            std::uint32_t{samples[at + 1]} << 8 | samples[at + 2]);
        }
        return words;
    }
};

// Neighbouring pixels differ irregularly, so every filter's arithmetic wraps around somewhere.
picture_t noisy_picture(int width, int height, int channels) {
    // Each sample is bits 16 to 23 of a linear congruential state started from a fixed seed, so
    // every run makes the same picture.
    picture_t picture{width, height, channels, {}};
    std::uint32_t state = 12345;
    for (int i = 0; i < width * height * channels; ++i) {
        state = state * 1103515245 + 12345;
        picture.samples.push_back(static_cast<std::uint8_t>(state >> 16));
    }
    return picture;
}

// ok stays false when libpng abandons the write through its jump buffer.
struct written_t {
    bytes_t png;
    bool ok = false;
};

// libpng's write callback: it appends the bytes to the vector handed to png_set_write_fn.
void append(png_structp writer, png_bytep data, png_size_t size) {
    auto* out = static_cast<bytes_t*>(png_get_io_ptr(writer));
    out->insert(out->end(), data, data + size);
}

// libpng writes the picture with only the given row filter (PNG_FILTER_*); small compression
// buffers split the pixels over many IDAT chunks.
void write_png(const picture_t& picture, int filter, int interlace, written_t& written) {
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    // libpng reports errors by jumping back here. The structs are freed and written.ok stays
    // false, which written_png turns into a failed expectation.
    if (setjmp(png_jmpbuf(writer)) != 0) {
        png_destroy_write_struct(&writer, &info);
        return;
    }
    png_set_write_fn(writer, &written.png, append, nullptr);
    png_set_compression_buffer_size(writer, 64);
    // Only the given filter mask is allowed; with PNG_ALL_FILTERS, libpng picks a filter for each
    // row.
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, filter);
    png_set_IHDR(writer, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8,
                 picture.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, interlace,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(writer, info);
    // Each row pointer is width times channels bytes after the last, into the picture's own
    // samples; libpng's interface takes non-const pointers.
    std::vector<png_bytep> rows;
    for (int y = 0; y < picture.height; ++y) {
        rows.push_back(const_cast<png_bytep>(picture.samples.data()) +
                       static_cast<std::size_t>(y) * picture.width * picture.channels);
    }
    png_write_image(writer, rows.data());
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    written.ok = true;
}

bytes_t written_png(const picture_t& picture, int filter, int interlace = PNG_INTERLACE_NONE) {
    written_t written;
    write_png(picture, filter, interlace, written);
    EXPECT_TRUE(written.ok);
    return written.png;
}

void add_chunk(bytes_t& png, const std::string& type, const bytes_t& data) {
    // The length goes out big-endian, most significant byte first, as the chunk layout requires.
    for (int shift = 24; shift >= 0; shift -= 8) {
        png.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    }
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    png.insert(png.end(), 4, 0);  // the checksum, not read
}

// Builds the 13 bytes of IHDR data: width and height big-endian, bit depth 8, the colour type,
// then zero for compression, filter and interlace. In the PNG standard, colour type 2 is RGB
// without alpha.
bytes_t header(int width, int height, std::uint8_t colour) {
    bytes_t fields;
    for (const int side : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            fields.push_back(static_cast<std::uint8_t>(side >> shift));
        }
    }
    fields.insert(fields.end(), {8, colour, 0, 0, 0});
    return fields;
}

bytes_t zlib_compress(const bytes_t& raw) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    // Allocates libdeflate's worst-case size at level 6, then shrinks the vector to the bytes
    // actually written.
    bytes_t out(libdeflate_zlib_compress_bound(compressor, raw.size()));
    out.resize(
        libdeflate_zlib_compress(compressor, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

// Signature, a header for width x height RGB, then the given chunks.
bytes_t assembled_png(int width, int height,
                      const std::vector<std::pair<std::string, bytes_t>>& chunks) {
    // These eight bytes are the PNG signature.
    bytes_t png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    add_chunk(png, "IHDR", header(width, height, 2));
    for (const auto& [type, data] : chunks) {
        add_chunk(png, type, data);
    }
    return png;
}

// Unfiltered RGB rows of one grey level each.
bytes_t grey_rows(int width, int rows, std::uint8_t filter = 0) {
    // Row y is its filter byte followed by width times 3 samples of y * 40, so rows 0, 1 and 2 are
    // 0x00, 0x28 and 0x50.
    bytes_t raw;
    for (int y = 0; y < rows; ++y) {
        raw.push_back(filter);
        raw.insert(raw.end(), static_cast<std::size_t>(width) * 3,
                   static_cast<std::uint8_t>(y * 40));
    }
    return raw;
}

TEST(decode_truecolour_png, undoes_every_row_filter) {
    const std::array<std::pair<const char*, int>, 6> filters{{
        {"none", PNG_FILTER_NONE},
        {"sub", PNG_FILTER_SUB},
        {"up", PNG_FILTER_UP},
        {"average", PNG_FILTER_AVG},
        {"paeth", PNG_FILTER_PAETH},
        {"chosen per row", PNG_ALL_FILTERS},
    }};
    // A 13 by 7 picture with 3 and then 4 channels, written with each of the six filter settings:
    // twelve decodes in all.
    for (const int channels : {3, 4}) {
        const picture_t picture = noisy_picture(13, 7, channels);
        for (const auto& [name, filter] : filters) {
            const std::string kind =
                std::string(name) + ", " + std::to_string(channels) + " channels";
            engine::argb_image_t image;
            ASSERT_EQ(engine::decode_truecolour_png(written_png(picture, filter), image),
                      truecolour_png_result_t::decoded)
                << kind;
            EXPECT_EQ(image.width, picture.width) << kind;
            EXPECT_EQ(image.height, picture.height) << kind;
            EXPECT_EQ(image.pixels, picture.argb()) << kind;
            // RGB images must come out opaque, and these RGBA images must not.
            EXPECT_EQ(image.opaque, channels == 3) << kind;
        }
    }
}

TEST(decode_truecolour_png, reads_frames_of_changing_sizes_one_after_another) {
    // Buffers kept from a larger frame must not leak into a smaller one, nor the other way.
    for (const auto& [width, height] : {std::pair{40, 30}, {5, 3}, {64, 48}}) {
        // The sizes grow, shrink and grow again, all through one decoder call sequence.
        const picture_t picture = noisy_picture(width, height, 4);
        engine::argb_image_t image;
        ASSERT_EQ(engine::decode_truecolour_png(written_png(picture, PNG_ALL_FILTERS), image),
                  truecolour_png_result_t::decoded);
        EXPECT_EQ(image.pixels, picture.argb()) << width << "x" << height;
    }
}

TEST(decode_truecolour_png, tells_broken_images_and_other_kinds_apart) {
    const picture_t picture = noisy_picture(6, 4, 3);
    const bytes_t whole = written_png(picture, PNG_FILTER_PAETH);
    // For RGB, tRNS holds one 16-bit sample per channel, six bytes in all, here naming black as
    // the transparent colour.
    bytes_t keyed = assembled_png(
        4, 3,
        {{"tRNS", {0, 0, 0, 0, 0, 0}}, {"IDAT", zlib_compress(grey_rows(4, 3))}, {"IEND", {}}});
    bytes_t bad_zlib_header = zlib_compress(grey_rows(4, 3));
    // The low four bits of a zlib stream's first byte name its method. 0x79 gives 9 where deflate
    // is 8.
    bad_zlib_header[0] = 0x79;  // not deflate
    bytes_t overlong = assembled_png(4, 3, {{"IDAT", bytes_t(2, 0)}});
    // The 8-byte signature plus the 25-byte IHDR chunk (4 length, 4 type, 13 data, 4 checksum) put
    // the IDAT length at bytes 33 to 36. Byte 36 is its low byte, so the chunk now claims 200
    // bytes while only 2 data bytes and 4 checksum bytes follow.
    overlong[8 + 25 + 3] = 200;  // the IDAT's length, after the signature and the header chunk
    struct case_t {
        const char* kind;
        bytes_t png;
        truecolour_png_result_t result;
    };
    // broken means the file is this kind of PNG but cannot be decoded. other_kind means the fast
    // path does not handle it, and the last test decodes such files with decode_png_argb. IDAT
    // chunks must follow one another, row filters run from 0 to 4, and a chunk type starting with
    // an uppercase letter is critical.
    const std::vector<case_t> cases{
        {"cut short in its pixels", bytes_t(whole.begin(), whole.begin() + whole.size() / 2),
         truecolour_png_result_t::broken},
        {"pixels for fewer rows than the header says",
         assembled_png(4, 3, {{"IDAT", zlib_compress(grey_rows(4, 2))}, {"IEND", {}}}),
         truecolour_png_result_t::broken},
        {"pixels for more rows than the header says",
         assembled_png(4, 3, {{"IDAT", zlib_compress(grey_rows(4, 4))}, {"IEND", {}}}),
         truecolour_png_result_t::broken},
        {"an unknown row filter",
         assembled_png(4, 3, {{"IDAT", zlib_compress(grey_rows(4, 3, 5))}, {"IEND", {}}}),
         truecolour_png_result_t::broken},
        {"wider than any screen",
         [] {
             auto png = assembled_png(4, 3, {{"IDAT", zlib_compress(grey_rows(4, 3))}});
             // The width occupies bytes 16 to 19, so 0x40 in byte 17 makes it 0x00400004, or
             // 4,194,308 pixels.
             png[17] = 0x40;  // the width, after the signature and the chunk's length and type
             return png;
         }(),
         truecolour_png_result_t::broken},
        {"no pixels at all", assembled_png(4, 3, {{"IEND", {}}}), truecolour_png_result_t::broken},
        {"pixels interrupted by another chunk",
         assembled_png(4, 3, {{"IDAT", {0x78}}, {"tEXt", {'a', 0, 'b'}}, {"IDAT", {0x01}}}),
         truecolour_png_result_t::broken},
        {"a chunk longer than the bytes left", overlong, truecolour_png_result_t::broken},
        {"not a zlib stream", assembled_png(4, 3, {{"IDAT", bad_zlib_header}, {"IEND", {}}}),
         truecolour_png_result_t::broken},
        {"a transparent colour key", keyed, truecolour_png_result_t::other_kind},
        {"an unknown critical chunk",
         assembled_png(4, 3, {{"ABCD", {}}, {"IDAT", zlib_compress(grey_rows(4, 3))}}),
         truecolour_png_result_t::other_kind},
        {"interlaced", written_png(picture, PNG_FILTER_NONE, PNG_INTERLACE_ADAM7),
         truecolour_png_result_t::other_kind},
        {"not a png", {'G', 'I', 'F', '8', '9', 'a'}, truecolour_png_result_t::other_kind},
    };
    for (const auto& c : cases) {
        engine::argb_image_t image;
        EXPECT_EQ(engine::decode_truecolour_png(c.png, image), c.result) << c.kind;
    }
}

TEST(decode_truecolour_png, ignores_chunks_that_do_not_change_the_pixels) {
    // A suggested palette, text, no end chunk and no checksums after the last one: what matters
    // is that the pixels are whole.
    bytes_t png = assembled_png(
        4, 3,
        {{"PLTE", {1, 2, 3}}, {"tEXt", {'k', 0, 'v'}}, {"IDAT", zlib_compress(grey_rows(4, 3))}});
    // Cuts off the final IDAT's four zeroed checksum bytes, so the file has no IEND and no
    // trailing checksum.
    png.resize(png.size() - 4);
    engine::argb_image_t image;
    ASSERT_EQ(engine::decode_truecolour_png(png, image), truecolour_png_result_t::decoded);
    // 4 by 3 pixels gives 12. Pixel 4 opens row 1 and pixel 11 ends row 2, so they are grey 0x28
    // and 0x50, both opaque.
    ASSERT_EQ(image.pixels.size(), 12u);
    EXPECT_EQ(image.pixels[0], 0xff000000u);
    EXPECT_EQ(image.pixels[4], 0xff282828u);
    EXPECT_EQ(image.pixels[11], 0xff505050u);
}

TEST(decode_png_argb, leaves_other_kinds_to_libpng) {
    // RGB with black as the transparent colour: row 0 is black, rows 1 and 2 are grey.
    const bytes_t keyed = assembled_png(
        4, 3,
        {{"tRNS", {0, 0, 0, 0, 0, 0}}, {"IDAT", zlib_compress(grey_rows(4, 3))}, {"IEND", {}}});
    engine::argb_image_t image;
    ASSERT_TRUE(engine::decode_png_argb(keyed, image));
    ASSERT_EQ(image.pixels.size(), 12u);
    // Row 0 is black, the key colour, so its pixels become fully transparent; the grey rows stay
    // opaque.
    EXPECT_EQ(image.pixels[0], 0x00000000u);
    EXPECT_EQ(image.pixels[4], 0xff282828u);
    EXPECT_FALSE(image.opaque);

    const picture_t picture = noisy_picture(9, 9, 4);
    // The image from the keyed decode is reused, so matching the 81 pixels of this 9 by 9
    // interlaced RGBA picture shows the earlier 12 were replaced and not kept.
    ASSERT_TRUE(
        engine::decode_png_argb(written_png(picture, PNG_FILTER_NONE, PNG_INTERLACE_ADAM7), image));
    EXPECT_EQ(image.pixels, picture.argb()) << "interlaced";
}

}  // namespace
