/*
 * Gives a median found by partial sorting, and the load averages read from /proc.
 */
#include "bench/support/figures.hpp"

#include <algorithm>
#include <fstream>

namespace bench {

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    // For four values, size / 2 is 2, so the third smallest (the upper middle) is returned.
    // nth_element reorders only this by-value copy.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace bench
