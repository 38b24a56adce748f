#pragma once
// Round trips timed from outside the page: the native side notes when each call arrives; as
// every call starts once the previous one was answered, the gap between two arrivals is one
// whole round trip, on the process's fine clock whatever the page's clock is. Contenders take
// turns, so a gap that spans another contender's turn is left out.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace bench {

class call_clock_t {
public:
    void mark() {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        if (last_) {
            gaps_.push_back(std::chrono::duration<double, std::milli>(now - *last_).count());
        }
        last_ = now;
    }
    // The next call opens a new turn: no gap is counted up to it.
    void pause() {
        std::lock_guard lock(mutex_);
        last_.reset();
    }
    // Forgets the gaps so far (the warm-up's).
    void reset() {
        std::lock_guard lock(mutex_);
        last_.reset();
        gaps_.clear();
    }
    // The median gap in milliseconds; 0 before any.
    double median_ms() const {
        std::lock_guard lock(mutex_);
        if (gaps_.empty()) {
            return 0;
        }
        std::vector<double> gaps = gaps_;
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        return gaps[gaps.size() / 2];
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_;
    std::vector<double> gaps_;
};

}  // namespace bench
