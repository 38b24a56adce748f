#pragma once
// Privileges by their Windows names, mapped to Linux capabilities that the thread raises from
// its permitted set into its effective set.
#include <string_view>

namespace tovik {

// "SeDebugPrivilege" (CAP_KILL and CAP_SYS_PTRACE), "SeShutdownPrivilege" (CAP_SYS_BOOT),
// "SeBackupPrivilege" (CAP_DAC_READ_SEARCH). Capabilities belong to a thread, so this applies to
// the calling thread; true when all mapped capabilities are effective afterwards, false for an
// unknown name. Names compare regardless of case.
bool enable_privilege(std::wstring_view privilege_name);

// Systems older than 6.0 need the debug privilege to start or end other processes.
void enable_debug_privilege_on_old_systems();

}  // namespace tovik
