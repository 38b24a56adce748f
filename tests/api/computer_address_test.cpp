// The machine's address: the interface it is known by, and the described fallbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api/computer_address.hpp"

namespace {

TEST(computer_address, takes_the_first_interface_that_is_up_with_an_ipv4_address) {
    using address_t = std::vector<std::uint8_t>;
    const address_t mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    // Fields by position as the cases use them: index, a loopback flag, the six-byte address,
    // whether the adapter is up, and its IPv4 text.
    const tovik::interface_address_t loopback{1, true, address_t(6, 0), true, "127.0.0.1"};
    struct case_t {
        const char* name;
        std::vector<tovik::interface_address_t> interfaces;
        std::string expected;
    };
    const std::vector<case_t> cases = {
        {"a down adapter comes first",
         {loopback, {2, false, mac, false, "10.0.0.2"}, {3, false, mac, true, "192.168.1.9"}},
         "192.168.1.9"},
        {"an adapter that is up without an address comes first",
         {loopback, {2, false, mac, true, ""}, {3, false, mac, true, "192.168.1.9"}},
         "192.168.1.9"},
        {"listed out of index order",
         {{7, false, mac, true, "10.0.0.7"}, {3, false, mac, true, "10.0.0.3"}},
         "10.0.0.3"},
        {"an adapter without a six-byte address is not one we know",
         {{2, false, {}, true, "10.8.0.1"}, {3, false, mac, true, "10.0.0.3"}},
         "10.0.0.3"},
        {"nothing up with an address: the first adapter's",
         {loopback, {2, false, mac, false, "10.0.0.2"}, {3, false, mac, false, ""}},
         "10.0.0.2"},
        {"nothing up with an address and the first adapter has none",
         {loopback, {2, false, mac, true, ""}},
         "0.0.0.0"},
        {"only loopback", {loopback}, ""},
        {"no interfaces", {}, ""},
    };
    for (const auto& c : cases) {
        // The case name shows which rule failed.
        EXPECT_EQ(tovik::computer_ip_text_of(c.interfaces), c.expected) << c.name;
    }
}

}  // namespace
