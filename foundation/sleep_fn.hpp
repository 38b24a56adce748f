#pragma once
// A sleep passed to code that pauses, so that tests can take the described seconds away.
#include <chrono>
#include <functional>
#include <thread>

namespace tovik {

using sleep_fn_t = std::function<void(std::chrono::milliseconds)>;

inline void real_sleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace tovik
