#include "foundation/machine_facts.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(parse_kernel_release, reads_major_and_minor) {
    const std::vector<std::pair<std::string, std::pair<unsigned, unsigned>>> cases = {
        {"6.1.0-18-amd64", {6, 1}},
        {"5.10.0", {5, 10}},
        {"6.12", {6, 12}},
        {"7", {7, 0}},
        {"4.x", {4, 0}},
        {"", {0, 0}},
        {"linux", {0, 0}},
    };
    for (const auto& [release, expected] : cases) {
        const auto version = tovik::parse_kernel_release(release);
        EXPECT_EQ(std::make_pair(version.major, version.minor), expected) << release;
    }
}

TEST(is_vista_or_later, follows_the_kernel_major_version) {
    EXPECT_EQ(tovik::is_vista_or_later(), tovik::kernel_version().major >= 6);
}

TEST(mac_number_text, reads_six_bytes_big_endian) {
    EXPECT_EQ(tovik::mac_number_text({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), "112394521950");
    EXPECT_EQ(tovik::mac_number_text({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "281474976710655");
    EXPECT_EQ(tovik::mac_number_text({0, 0, 0, 0, 0, 1}), "1");
}

TEST(mac_text_of, takes_the_first_non_loopback_interface_by_index) {
    using address_t = std::vector<std::uint8_t>;
    const address_t first = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    const address_t second = {0, 0, 0, 0, 0, 2};
    const std::string no_device = std::to_string(ENODEV);
    struct case_t {
        std::vector<tovik::interface_address_t> interfaces;
        std::string expected;
    };
    const std::vector<case_t> cases = {
        {{{1, true, address_t(6, 0)}, {2, false, first}, {3, false, second}}, "112394521950"},
        {{{3, false, second}, {2, false, first}}, "112394521950"},
        {{{1, true, address_t(6, 0)}, {2, false, {}}, {4, false, second}}, "2"},
        {{{1, true, address_t(6, 0)}}, no_device},
        {{}, no_device},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tovik::mac_text_of(c.interfaces), c.expected);
    }
}

TEST(mac_text, answers_a_decimal_number) {
    const std::string text = tovik::mac_text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
}

}  // namespace
