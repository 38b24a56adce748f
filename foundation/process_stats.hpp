#pragma once
// Processor load and resident memory of a process found by name, for the system query.
#include <cstdint>
#include <string_view>

#include "foundation/sleep_fn.hpp"

namespace tovik {

// Load in percent of the whole machine of the last process with exactly this name, from two
// samples of its processor time one second apart (the pause goes through sleep); -1 when no
// such process runs, a sample cannot be read or no time passed.
float process_cpu_load(std::wstring_view name, const sleep_fn_t& sleep = real_sleep);

// Resident memory in bytes of the last process with exactly this name; 0 when none runs or
// it cannot be read.
std::uint64_t process_working_set(std::wstring_view name);

}  // namespace tovik
