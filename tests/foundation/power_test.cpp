/*
 * Checks that shutdown_machine passes the action to the given callable and returns true only when
 * the process's permitted set holds CAP_SYS_BOOT.
 */
#include "foundation/power.hpp"

#include <gtest/gtest.h>

#include <linux/capability.h>

#include <fstream>

namespace {

// Whether the shutdown capability could be raised, from the kernel's own report.
bool may_shut_down() {
    // The CapPrm line gives the permitted set in hex, and bit CAP_SYS_BOOT of it decides the
    // answer.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("CapPrm:")) {
            return (std::stoull(line.substr(7), nullptr, 16) >> CAP_SYS_BOOT & 1) != 0;
        }
    }
    return false;
}

TEST(shutdown_machine, hands_the_action_to_the_callable_only_with_the_privilege) {
    for (const auto action : {tovik::power_action_t::shutdown, tovik::power_action_t::reboot}) {
        std::vector<tovik::power_action_t> done;
        // The callable only records the action, so the test never powers anything off.
        const bool result =
            tovik::shutdown_machine(action, [&](tovik::power_action_t a) { done.push_back(a); });
        EXPECT_EQ(result, may_shut_down());
        EXPECT_EQ(done, result ? std::vector{action} : std::vector<tovik::power_action_t>{});
    }
}

}  // namespace
