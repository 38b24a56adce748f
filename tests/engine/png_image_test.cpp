/*
 * Checks the engine's image helpers on base64 PNG data. base64_decode turns text into bytes, and
 * decode_png_argb turns those bytes into a width, a height, pixels as 32-bit ARGB words and an
 * opaque flag. png_size_base64 reads only the size from the start of the text. Decoding is checked
 * for each colour kind, and refusal for input that is no whole PNG or is too wide.
 */
#include "platform/engine/png_image.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(base64_decode, decodes_with_and_without_padding) {
    struct case_t {
        std::string text;
        std::string bytes;
    };
    const std::vector<case_t> cases{
        {"", ""},
        {"YQ==", "a"},
        {"YWI=", "ab"},
        {"YWJj", "abc"},
        {"YWJjZA==", "abcd"},
        {"YW\nJj", "abc"},                  // line breaks are skipped
        {"YWJjZGVm\r\nZ2hp", "abcdefghi"},  // also after whole groups
        {"Pz8/", "???"},                    // the last two characters of the alphabet
    };
    for (const auto& c : cases) {
        const auto bytes = engine::base64_decode(c.text);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.text;
    }
}

TEST(decode_png_argb, reads_pixels_with_their_alpha) {
    // A 2x1 RGBA image: opaque red, then blue at alpha 0x80.
    const std::string png_base64 =
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+"
        "KAAAADklEQVR4nGP4z8AAQg0AD3oDfnfpf5cAAAAASUVORK5CYII=";
    engine::argb_image_t image;
    ASSERT_TRUE(engine::decode_png_argb(engine::base64_decode(png_base64), image));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
    // Each pixel is one word with alpha in the top byte, then red, green and blue, so 0x800000ff
    // is blue at alpha 0x80. One pixel below full alpha makes opaque false.
    EXPECT_EQ(image.pixels, (std::vector<std::uint32_t>{0xffff0000, 0x800000ff}));
    EXPECT_FALSE(image.opaque);
}

TEST(png_size_base64, reads_the_size_from_the_header_alone) {
    // The header of a 1130 x 780 image; nothing follows it.
    int width = 0;
    int height = 0;
    // Only the header is present, so the size must come without decoding any pixels.
    ASSERT_TRUE(engine::png_size_base64("iVBORw0KGgoAAAANSUhEUgAABGoAAAMM", width, height));
    EXPECT_EQ(width, 1130);
    EXPECT_EQ(height, 780);
    // The same width and height variables are passed to the refused calls, so only the return
    // value is checked there.
    EXPECT_FALSE(engine::png_size_base64("R0lGODlhAQABAIAAAP///wAAACwAAAAA", width, height))
        << "a GIF";
    EXPECT_FALSE(engine::png_size_base64("iVBORw0KGgo=", width, height)) << "cut short";
}

// Kinds without alpha come out with alpha 0xff and opaque true. A palette's transparency entries
// give each index its alpha. 16-bit grey 0x8080 comes out as 0x80 in each of red, green and blue.
TEST(decode_png_argb, turns_every_colour_kind_into_argb) {
    struct case_t {
        const char* kind;
        std::string png_base64;
        int width;
        std::vector<std::uint32_t> argb;
        bool opaque;
    };
    const std::vector<case_t> cases{
        {"RGB without alpha: red, green",
         "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAD0lEQVR4nGP4z8DA8J8BAAf/"
         "Af8Bf4mnAAAAAElFTkSuQmCC",
         2,
         {0xffff0000, 0xff00ff00},
         true},
        {"palette with transparency: blue, white at alpha 0x40",
         "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAMAAADD/I+4AAAABlBMVEUAAP////973JksAAAAAnRSTlP/"
         "QJNrcdoAAAALSURBVHicY2BgBAAABAACv3o/SgAAAABJRU5ErkJggg==",
         2,
         {0xff0000ff, 0x40ffffff},
         false},
        {"16-bit grey 0x8080",
         "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABEAAAAABq7kcWAAAAC0lEQVR4nGNoaAAAAYMBARg1IhUAAAAASUVORK5CY"
         "II=",
         1,
         {0xff808080},
         true},
    };
    for (const auto& c : cases) {
        engine::argb_image_t image;
        ASSERT_TRUE(engine::decode_png_argb(engine::base64_decode(c.png_base64), image)) << c.kind;
        EXPECT_EQ(image.width, c.width) << c.kind;
        EXPECT_EQ(image.height, 1) << c.kind;
        EXPECT_EQ(image.pixels, c.argb) << c.kind;
        EXPECT_EQ(image.opaque, c.opaque) << c.kind;
    }
}

// Every case must return false, whether the bytes are not a PNG, are cut short, are empty, or
// describe a size the decoder refuses.
TEST(decode_png_argb, refuses_bytes_that_are_no_whole_png) {
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases{
        {"no png", {'n', 'o', 't', ' ', 'p', 'n', 'g'}},
        {"cut short in its pixels",
         engine::base64_decode(
             "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAD0lEQVR4nGP4z8DA8J8BAA==")},
        {"empty", {}},
        // Whole, but wider than any screen: refused before its rows are allocated.
        {"grey, 20000 x 1", engine::base64_decode("iVBORw0KGgoAAAANSUhEUgAATiAAAAABCAAAAAAe38FSAAAA"
                                                  "KklEQVR42u3BMQEAAADCoPVPbQ0PoAAAAAAAAAAAAAAAAAAA"
                                                  "AAAAAAC4ME4hAAGT4lqRAAAAAElFTkSuQmCC")},
    };
    for (const auto& [kind, bytes] : cases) {
        engine::argb_image_t image;
        EXPECT_FALSE(engine::decode_png_argb(bytes, image)) << kind;
    }
}

}  // namespace
