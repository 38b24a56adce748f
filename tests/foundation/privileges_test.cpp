/*
 * Checks enable_privilege. It maps privilege names to Linux capabilities regardless of letter
 * case, raises them into the calling thread's effective set, and returns true only when all of
 * them are permitted. The helpers read the thread's own capability sets from
 * /proc/thread-self/status and drop effective bits with capget and capset.
 */
#include "foundation/privileges.hpp"

#include <gtest/gtest.h>

#include <linux/capability.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace {

// Returns the hex value on the "<which>:" line, or 0 if there is none.
std::uint64_t capability_set(const std::string& which) {
    std::ifstream status("/proc/thread-self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(which + ":")) {
            return std::stoull(line.substr(which.size() + 1), nullptr, 16);
        }
    }
    return 0;
}

bool permitted(int capability) {
    return (capability_set("CapPrm") >> capability & 1) != 0;
}
bool effective(int capability) {
    return (capability_set("CapEff") >> capability & 1) != 0;
}

// Takes capabilities out of the calling thread's effective set, keeping them permitted.
void drop_effective(const std::vector<int>& capabilities) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    for (const int capability : capabilities) {
        // Each 32-bit word holds 32 capabilities: capability 33, for example, is bit 1 of word 1.
        data[capability / 32].effective &= ~(1u << (capability % 32));
    }
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
}

struct privilege_case_t {
    std::wstring name;
    std::vector<int> capabilities;
};

TEST(enable_privilege, raises_the_mapped_capabilities_when_permitted) {
    const std::vector<privilege_case_t> cases = {
        {L"SeDebugPrivilege", {CAP_KILL, CAP_SYS_PTRACE}},
        {L"SeShutdownPrivilege", {CAP_SYS_BOOT}},
        {L"SeBackupPrivilege", {CAP_DAC_READ_SEARCH}},
        {L"sedebugprivilege", {CAP_KILL, CAP_SYS_PTRACE}},
    };
    for (const auto& c : cases) {
        // A thread of its own, so that raised capabilities do not stay with the test.
        std::thread([&] {
            bool all_permitted = true;
            for (const int capability : c.capabilities) {
                all_permitted = all_permitted && permitted(capability);
            }
            // Dropped first, so that any effective bit afterwards was raised by the call itself.
            drop_effective(c.capabilities);
            for (const int capability : c.capabilities) {
                EXPECT_FALSE(effective(capability));
            }
            EXPECT_EQ(tovik::enable_privilege(c.name), all_permitted);
            for (const int capability : c.capabilities) {
                // Each mapped capability ends up effective exactly when it is permitted, even when
                // another one in the set is not.
                EXPECT_EQ(effective(capability), permitted(capability));
            }
        }).join();
    }
}

TEST(enable_privilege, refuses_unknown_names) {
    // An empty name, an unmapped name and a known name with a suffix are all refused.
    for (const auto* name : {L"", L"SeTcbPrivilege", L"SeDebugPrivilege2"}) {
        EXPECT_FALSE(tovik::enable_privilege(name));
    }
}

}  // namespace
