#pragma once
// Waits for a condition with a generous deadline instead of a fixed sleep.
#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// True when the condition held before the deadline.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace testing_support
