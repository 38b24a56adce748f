/*
 * Checks tovik::hex_attribute_value against a table of strings. The readable cases show
 * std::stoul-style base-16 parsing into 32 bits: leading whitespace, a sign and a 0x prefix are
 * accepted, and trailing junk is dropped. Text that has no digits or is wider than 32 bits throws
 * std::invalid_argument or std::out_of_range, and the test compares the exact what() text.
 */
#include "updater/hex_attribute.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

struct readable_case_t {
    std::wstring text;
    std::uint32_t value;
};

class HexAttributeReads : public testing::TestWithParam<readable_case_t> {};

TEST_P(HexAttributeReads, AsTheUnsignedConversionWould) {
    EXPECT_EQ(tovik::hex_attribute_value(GetParam().text), GetParam().value);
}

// The empty string reads as 0 rather than failing. Parsing stops at the first non-hex character,
// so "12zz" gives 0x12, and "0x" or "0xg" read just the leading 0. Leading zeros do not count
// against the 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexAttributeReads,
    testing::Values(readable_case_t{L"", 0}, readable_case_t{L"cbf43926", 0xCBF43926},
                    readable_case_t{L"CBF43926", 0xCBF43926},
                    readable_case_t{L"0xCbF43926", 0xCBF43926},
                    readable_case_t{L"0XCBF43926", 0xCBF43926}, readable_case_t{L"  \t1f", 0x1F},
                    readable_case_t{L"+10", 0x10},
                    // a minus sign negates in unsigned arithmetic
                    readable_case_t{L"-1", 0xFFFFFFFF}, readable_case_t{L"12zz", 0x12},
                    readable_case_t{L"0x", 0}, readable_case_t{L"0xg", 0},
                    readable_case_t{L"FFFFFFFF", 0xFFFFFFFF},
                    readable_case_t{L"00000000000000ff", 0xFF}));

// out_of_range says which of the two exception types the text must raise; message is its exact
// what() text.
struct failing_case_t {
    std::wstring text;
    std::string message;
    bool out_of_range;
};

class HexAttributeRefuses : public testing::TestWithParam<failing_case_t> {};

TEST_P(HexAttributeRefuses, WithTheConversionsMessage) {
    const auto& param = GetParam();
    try {
        tovik::hex_attribute_value(param.text);
        // Reached only if no exception was thrown; an exception of any other type escapes both
        // handlers and fails the test on its own.
        FAIL() << "no error for this text";
    } catch (const std::out_of_range& error) {
        EXPECT_TRUE(param.out_of_range);
        EXPECT_EQ(std::string(error.what()), param.message);
    } catch (const std::invalid_argument& error) {
        EXPECT_FALSE(param.out_of_range);
        EXPECT_EQ(std::string(error.what()), param.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexAttributeRefuses,
    testing::Values(failing_case_t{L"zz", "invalid stoul argument", false},
                    failing_case_t{L" ", "invalid stoul argument", false},
                    failing_case_t{L"-", "invalid stoul argument", false},
                    failing_case_t{L"x12", "invalid stoul argument", false},
                    failing_case_t{L"100000000", "stoul argument out of range", true},
                    failing_case_t{L"-100000000", "stoul argument out of range", true}));

}  // namespace
