/*
 * Raises Linux capabilities chosen by Windows privilege names. enable_privilege maps a name to its
 * capabilities, and raise reads the thread's sets with capget, copies the wanted bits from
 * permitted into effective, writes them back with capset and reads them again to check. Only bits
 * already in the permitted set can become effective, so a process started without them gets false.
 */
#include "foundation/privileges.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cwctype>
#include <initializer_list>

#include "foundation/machine_facts.hpp"

namespace tovik {
namespace {

// Version 3 uses two 32-bit words per set; pid 0 in the header names the calling thread.
struct capability_sets_t {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
};

bool read_capabilities(capability_sets_t& sets) {
    return syscall(SYS_capget, &sets.header, sets.data.data()) == 0;
}

std::uint32_t bit_of(int capability) {
    // A capability number picks word number / 32 and bit number % 32: CAP_SYS_BOOT, 22, is bit 22
    // of word 0.
    return 1u << (capability % 32);
}

bool all_effective(const capability_sets_t& sets, std::initializer_list<int> capabilities) {
    for (const int capability : capabilities) {
        if ((sets.data[capability / 32].effective & bit_of(capability)) == 0) {
            return false;
        }
    }
    return true;
}

bool raise(std::initializer_list<int> capabilities) {
    capability_sets_t sets;
    if (!read_capabilities(sets)) {
        return false;
    }
    for (const int capability : capabilities) {
        auto& word = sets.data[capability / 32];
        // A capability that is not permitted is left unchanged here, and the check after capset
        // reports it.
        word.effective |= word.permitted & bit_of(capability);
    }
    // A refused raise still leaves the answer to what is effective now.
    syscall(SYS_capset, &sets.header, sets.data.data());
    capability_sets_t after;
    return read_capabilities(after) && all_effective(after, capabilities);
}

// Privilege names are looked up regardless of case.
bool same_name(std::wstring_view a, std::wstring_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
        return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
    });
}

}  // namespace

bool enable_privilege(std::wstring_view privilege_name) {
    if (same_name(privilege_name, L"SeDebugPrivilege")) {
        return raise({CAP_KILL, CAP_SYS_PTRACE});
    }
    if (same_name(privilege_name, L"SeShutdownPrivilege")) {
        return raise({CAP_SYS_BOOT});
    }
    if (same_name(privilege_name, L"SeBackupPrivilege")) {
        return raise({CAP_DAC_READ_SEARCH});
    }
    // Any other name, the empty one included, raises nothing.
    return false;
}

void enable_debug_privilege_on_old_systems() {
    if (!is_vista_or_later()) {
        // The result is dropped; callers go on whether or not the raise worked.
        enable_privilege(L"SeDebugPrivilege");
    }
}

}  // namespace tovik
