/*
 * Checks parse_kernel_release, which takes the major and minor numbers from a release string, and
 * is_vista_or_later against the running kernel's major. It then checks how an adapter address
 * becomes decimal text. mac_number_text reads six bytes as one big-endian number, mac_text_of
 * picks one interface from a list, and mac_text does the same for the live machine.
 */
#include "foundation/machine_facts.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(parse_kernel_release, reads_major_and_minor) {
    // Each number runs up to the first non-digit; a missing or non-numeric part gives 0, so "4.x"
    // gives 4.0 and "linux" gives 0.0.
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
    // The bytes form 0x001A2B3C4D5E, which is 26·2^32 + 0x2B3C4D5E = 111669149696 + 725372254 =
    // 112394521950. Six 0xFF bytes give 2^48 − 1.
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
    // The entries read as index, loopback flag, address. The lowest index wins, not the first in
    // the list, so index 2 is chosen over index 3. A loopback entry or one with an empty address
    // is skipped, which leaves index 4. With nothing left, the text is ENODEV's number.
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

TEST(mac_text_of, prefers_the_first_interface_that_is_up_with_an_ipv4_address) {
    using address_t = std::vector<std::uint8_t>;
    const address_t down = {0, 0, 0, 0, 0, 1};
    const address_t bare = {0, 0, 0, 0, 0, 2};
    const address_t used = {0, 0, 0, 0, 0, 3};
    struct case_t {
        const char* name;
        std::vector<tovik::interface_address_t> interfaces;
        std::string expected;
    };
    // Each entry also gives an up flag and IPv4 text. The lowest index that is up with an address
    // wins. With none, the fallback is again the lowest index: in the last case index 2, whose
    // address ends in 1, is chosen over index 3, which is listed first.
    const std::vector<case_t> cases = {
        {"a down adapter with an address comes first",
         {{2, false, down, false, "10.0.0.2"}, {3, false, used, true, "10.0.0.3"}},
         "3"},
        {"an adapter that is up without an address comes first",
         {{2, false, bare, true, ""}, {5, false, used, true, "10.0.0.5"}},
         "3"},
        {"loopback is never the machine's",
         {{1, true, address_t(6, 0), true, "127.0.0.1"}, {4, false, used, true, "10.0.0.4"}},
         "3"},
        {"nothing up with an address: the first adapter",
         {{3, false, bare, true, ""}, {2, false, down, false, "10.0.0.2"}},
         "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tovik::mac_text_of(c.interfaces), c.expected) << c.name;
    }
}

TEST(mac_text, answers_a_decimal_number) {
    const std::string text = tovik::mac_text();
    ASSERT_FALSE(text.empty());
    // The live answer must be digits only; a failure would give ENODEV's number, which is also
    // digits.
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
}

}  // namespace
