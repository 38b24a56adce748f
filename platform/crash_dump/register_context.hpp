#pragma once
// A thread's registers in the dump's x86-64 context record, from a signal frame (the crashing
// thread) or from ptrace (every other thread).
#include <sys/user.h>

#include "platform/crash_dump/crash_context.hpp"
#include "platform/crash_dump/minidump_format.hpp"

namespace crash_dump {

minidump::context_amd64_t context_from_crash(const crash_context_t& crash);
minidump::context_amd64_t context_from_ptrace(const user_regs_struct& registers,
                                              const user_fpregs_struct& float_registers);

}  // namespace crash_dump
