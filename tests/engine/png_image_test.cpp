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
        {"", ""},        {"YQ==", "a"},        {"YWI=", "ab"},
        {"YWJj", "abc"}, {"YWJjZA==", "abcd"}, {"YW\nJj", "abc"},  // line breaks are skipped
    };
    for (const auto& c : cases) {
        const auto bytes = engine::base64_decode(c.text);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.text;
    }
}

TEST(decode_png_rgba, reads_pixels_with_their_alpha) {
    // A 2x1 RGBA image: opaque red, then blue at alpha 0x80.
    const std::string png_base64 =
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+"
        "KAAAADklEQVR4nGP4z8AAQg0AD3oDfnfpf5cAAAAASUVORK5CYII=";
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    ASSERT_TRUE(engine::decode_png_rgba(engine::base64_decode(png_base64), width, height, rgba));
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));
}

TEST(png_size_base64, reads_the_size_from_the_header_alone) {
    // The header of a 1130 x 780 image; nothing follows it.
    int width = 0;
    int height = 0;
    ASSERT_TRUE(engine::png_size_base64("iVBORw0KGgoAAAANSUhEUgAABGoAAAMM", width, height));
    EXPECT_EQ(width, 1130);
    EXPECT_EQ(height, 780);
    EXPECT_FALSE(engine::png_size_base64("R0lGODlhAQABAIAAAP///wAAACwAAAAA", width, height))
        << "a GIF";
    EXPECT_FALSE(engine::png_size_base64("iVBORw0KGgo=", width, height)) << "cut short";
}

TEST(decode_png_rgba, turns_every_colour_kind_into_rgba) {
    struct case_t {
        const char* kind;
        std::string png_base64;
        int width;
        std::vector<std::uint8_t> rgba;
    };
    const std::vector<case_t> cases{
        {"RGB without alpha: red, green",
         "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAD0lEQVR4nGP4z8DA8J8BAAf/"
         "Af8Bf4mnAAAAAElFTkSuQmCC",
         2,
         {255, 0, 0, 255, 0, 255, 0, 255}},
        {"palette with transparency: blue, white at alpha 0x40",
         "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAMAAADD/I+4AAAABlBMVEUAAP////973JksAAAAAnRSTlP/"
         "QJNrcdoAAAALSURBVHicY2BgBAAABAACv3o/SgAAAABJRU5ErkJggg==",
         2,
         {0, 0, 255, 255, 255, 255, 255, 0x40}},
        {"16-bit grey 0x8080",
         "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABEAAAAABq7kcWAAAAC0lEQVR4nGNoaAAAAYMBARg1IhUAAAAASUVORK5CY"
         "II=",
         1,
         {0x80, 0x80, 0x80, 255}},
    };
    for (const auto& c : cases) {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgba;
        ASSERT_TRUE(
            engine::decode_png_rgba(engine::base64_decode(c.png_base64), width, height, rgba))
            << c.kind;
        EXPECT_EQ(width, c.width) << c.kind;
        EXPECT_EQ(height, 1) << c.kind;
        EXPECT_EQ(rgba, c.rgba) << c.kind;
    }
}

TEST(decode_png_rgba, refuses_bytes_that_are_no_whole_png) {
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases{
        {"no png", {'n', 'o', 't', ' ', 'p', 'n', 'g'}},
        {"cut short in its pixels",
         engine::base64_decode(
             "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAIAAAB7QOjdAAAAD0lEQVR4nGP4z8DA8J8BAA==")},
        {"empty", {}},
    };
    for (const auto& [kind, bytes] : cases) {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgba;
        EXPECT_FALSE(engine::decode_png_rgba(bytes, width, height, rgba)) << kind;
    }
}

}  // namespace
