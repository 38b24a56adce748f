#pragma once
// The GNU build id of an ELF image loaded in another process: what debuggers match a module's
// file by.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace crash_dump {

// The id of the image mapped at base (at most out.size() bytes); 0 when the image has none or
// cannot be read.
std::size_t read_build_id(pid_t pid, std::uint64_t base, std::span<std::uint8_t> out);

}  // namespace crash_dump
