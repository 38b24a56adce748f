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

TEST(decode_png_rgba, refuses_bytes_that_are_no_png) {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    EXPECT_FALSE(engine::decode_png_rgba({'n', 'o', 't', ' ', 'p', 'n', 'g'}, width, height, rgba));
}

}  // namespace
