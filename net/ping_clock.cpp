#include "net/ping_clock.hpp"

#include <time.h>

#include <chrono>

namespace net {

std::uint32_t ping_clock_ms() {
    struct base_t {
        std::uint32_t tick;
        std::chrono::steady_clock::time_point start;
    };
    static const base_t base = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return base_t{static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000),
                      std::chrono::steady_clock::now()};
    }();
    // Elapsed time from a steady clock, so a change of the wall clock cannot bend a round trip.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - base.start);
    return base.tick + static_cast<std::uint32_t>(elapsed.count());
}

}  // namespace net
