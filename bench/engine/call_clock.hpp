#pragma once
// Round trips timed from outside the page: the native side notes when each call arrives; as
// every call starts once the previous one was answered, the gap between two arrivals is one
// whole round trip, on the process's fine clock whatever the page's clock is.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

namespace bench {

class call_clock_t {
public:
    void mark() {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        arrivals_.push_back(now);
    }
    // The median gap between the last calls + 1 arrivals, in milliseconds.
    double median_ms(std::size_t calls) const {
        std::lock_guard lock(mutex_);
        if (calls == 0 || arrivals_.size() < calls + 1) {
            return 0;
        }
        std::vector<double> gaps;
        for (std::size_t i = arrivals_.size() - calls; i < arrivals_.size(); ++i) {
            gaps.push_back(
                std::chrono::duration<double, std::milli>(arrivals_[i] - arrivals_[i - 1]).count());
        }
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        return gaps[gaps.size() / 2];
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

}  // namespace bench
