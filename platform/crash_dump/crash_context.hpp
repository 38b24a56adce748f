#pragma once
// What the fatal-signal handler keeps of the crash for the dump writer: the signal and the
// crashing thread's registers at the moment of the fault.
#include <signal.h>
#include <sys/types.h>
#include <sys/ucontext.h>

#include <cstdint>

namespace crash_dump {

struct crash_context_t {
    int signal_number = 0;
    int signal_code = 0;
    std::uint64_t fault_address = 0;
    pid_t thread_id = 0;
    ucontext_t registers{};
    // The floating-point state lives beside the signal frame; kept here so that it outlives it.
    _libc_fpstate float_state{};
    bool has_float_state = false;
};

}  // namespace crash_dump
