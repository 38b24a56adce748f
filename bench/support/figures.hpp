#pragma once
// What the benchmarks print beside their figures.
#include <string>
#include <vector>

namespace bench {

// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> values);

// The machine's load over the last 1, 5 and 15 minutes, as /proc/loadavg gives it.
std::string load_average();

}  // namespace bench
