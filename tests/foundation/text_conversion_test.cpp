#include "foundation/text_conversion.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(TextConversion, Utf8RoundTripsEveryPlane) {
    const std::string text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x8E\xAE";  // a é 中 🎮
    std::wstring wide = utf8_to_wide(text);
    ASSERT_EQ(wide, (std::wstring{L'a', 0xE9, 0x4E2D, 0x1F3AE}));
    EXPECT_EQ(wide_to_utf8(wide), text);
}

TEST(TextConversion, InvalidUtf8GivesEmpty) {
    const char* cases[] = {
        "\xC3",              // truncated sequence
        "\xC0\xAF",          // overlong slash
        "\xED\xA0\x80",      // surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "ok\xFF",            // stray byte
    };
    for (const char* text : cases) {
        EXPECT_EQ(utf8_to_wide(text), L"") << text;
    }
}

TEST(TextConversion, WideSurrogateGivesEmpty) {
    EXPECT_EQ(wide_to_utf8(std::wstring{L'a', static_cast<wchar_t>(0xD800)}), "");
}

TEST(TextConversion, Cp936RoundTrip) {
    const std::string gbk = "\xCD\xF8\xC2\xE7";  // 网络 in code page 936
    std::wstring wide = cp936_to_wide(gbk);
    EXPECT_EQ(wide, (std::wstring{0x7F51, 0x7EDC}));
    EXPECT_EQ(wide_to_cp936(wide), gbk);
}

TEST(TextConversion, InvalidCp936GivesEmpty) {
    EXPECT_EQ(cp936_to_wide("\x81"), L"");        // lead byte without trail
    EXPECT_EQ(cp936_to_wide("ab\xFF\xFF"), L"");  // not a code of the page
    // A character the code page cannot hold.
    EXPECT_EQ(wide_to_cp936(std::wstring{static_cast<wchar_t>(0x1F3AE)}), "");
}

TEST(TextConversion, EmptyStaysEmpty) {
    EXPECT_EQ(utf8_to_wide(""), L"");
    EXPECT_EQ(cp936_to_wide(""), L"");
    EXPECT_EQ(wide_to_cp936(L""), "");
}

}  // namespace
}  // namespace tovik
