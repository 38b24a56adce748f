#pragma once
// The millisecond clock of the echo timestamps: the tick count taken at first use plus the
// milliseconds elapsed since then.
#include <cstdint>

namespace net {

std::uint32_t ping_clock_ms();

}  // namespace net
