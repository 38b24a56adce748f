/*
 * Builds the dump's x86-64 context record for a thread, from the crashing thread's signal-frame
 * ucontext or from the two ptrace register sets. Both start from a zeroed record with context_full
 * set, copy the general registers one by one and copy the floating-point area as raw bytes whose
 * size is checked at compile time. The crash path leaves ds and es at zero and copies the float
 * area only when the crash context says it has one.
 */
#include "platform/crash_dump/register_context.hpp"

#include <cstring>

namespace crash_dump {

namespace {

// memset clears padding and every field the callers do not set, so those read as zero in the dump.
minidump::context_amd64_t empty_context() {
    minidump::context_amd64_t context;
    std::memset(&context, 0, sizeof context);
    context.context_flags = minidump::context_full;
    return context;
}

}  // namespace

minidump::context_amd64_t context_from_crash(const crash_context_t& crash) {
    minidump::context_amd64_t context = empty_context();
    // gregs holds signed greg_t values indexed by the REG_ constants; each is cast to its unsigned
    // bits.
    const greg_t* r = crash.registers.uc_mcontext.gregs;
    context.rax = static_cast<std::uint64_t>(r[REG_RAX]);
    context.rcx = static_cast<std::uint64_t>(r[REG_RCX]);
    context.rdx = static_cast<std::uint64_t>(r[REG_RDX]);
    context.rbx = static_cast<std::uint64_t>(r[REG_RBX]);
    context.rsp = static_cast<std::uint64_t>(r[REG_RSP]);
    context.rbp = static_cast<std::uint64_t>(r[REG_RBP]);
    context.rsi = static_cast<std::uint64_t>(r[REG_RSI]);
    context.rdi = static_cast<std::uint64_t>(r[REG_RDI]);
    context.r8 = static_cast<std::uint64_t>(r[REG_R8]);
    context.r9 = static_cast<std::uint64_t>(r[REG_R9]);
    context.r10 = static_cast<std::uint64_t>(r[REG_R10]);
    context.r11 = static_cast<std::uint64_t>(r[REG_R11]);
    context.r12 = static_cast<std::uint64_t>(r[REG_R12]);
    context.r13 = static_cast<std::uint64_t>(r[REG_R13]);
    context.r14 = static_cast<std::uint64_t>(r[REG_R14]);
    context.r15 = static_cast<std::uint64_t>(r[REG_R15]);
    context.rip = static_cast<std::uint64_t>(r[REG_RIP]);
    context.eflags = static_cast<std::uint32_t>(r[REG_EFL]);
    // The signal frame packs cs, gs, fs and ss into one word, 16 bits each.
    const auto segments = static_cast<std::uint64_t>(r[REG_CSGSFS]);
    // For 0x002b000000000033 this gives cs 0x33, gs 0, fs 0 and ss 0x2b.
    context.cs = static_cast<std::uint16_t>(segments);
    context.gs = static_cast<std::uint16_t>(segments >> 16);
    context.fs = static_cast<std::uint16_t>(segments >> 32);
    context.ss = static_cast<std::uint16_t>(segments >> 48);
    if (crash.has_float_state) {
        static_assert(sizeof crash.float_state == sizeof context.float_save);
        std::memcpy(&context.float_save, &crash.float_state, sizeof context.float_save);
        // mxcsr is also set in its own field of the record, besides its copy inside float_save.
        context.mx_csr = crash.float_state.mxcsr;
    }
    return context;
}

minidump::context_amd64_t context_from_ptrace(const user_regs_struct& registers,
                                              const user_fpregs_struct& float_registers) {
    minidump::context_amd64_t context = empty_context();
    context.rax = registers.rax;
    context.rcx = registers.rcx;
    context.rdx = registers.rdx;
    context.rbx = registers.rbx;
    context.rsp = registers.rsp;
    context.rbp = registers.rbp;
    context.rsi = registers.rsi;
    context.rdi = registers.rdi;
    context.r8 = registers.r8;
    context.r9 = registers.r9;
    context.r10 = registers.r10;
    context.r11 = registers.r11;
    context.r12 = registers.r12;
    context.r13 = registers.r13;
    context.r14 = registers.r14;
    context.r15 = registers.r15;
    context.rip = registers.rip;
    // ptrace gives 64-bit fields; eflags and the segment selectors are narrowed to the record's
    // widths.
    context.eflags = static_cast<std::uint32_t>(registers.eflags);
    context.cs = static_cast<std::uint16_t>(registers.cs);
    context.ds = static_cast<std::uint16_t>(registers.ds);
    context.es = static_cast<std::uint16_t>(registers.es);
    context.fs = static_cast<std::uint16_t>(registers.fs);
    context.gs = static_cast<std::uint16_t>(registers.gs);
    context.ss = static_cast<std::uint16_t>(registers.ss);
    static_assert(sizeof float_registers == sizeof context.float_save);
    // The static_assert above checks only the size, so the two types must also share one byte
    // layout for this copy.
    std::memcpy(&context.float_save, &float_registers, sizeof context.float_save);
    context.mx_csr = float_registers.mxcsr;
    return context;
}

}  // namespace crash_dump
