#pragma once
// What this process and every process it started cost the machine: processor time and
// proportional memory (PSS), read from /proc.
#include <cstdint>

namespace bench {

struct tree_usage_t {
    double cpu_seconds = 0;  // user and system time of the processes alive now
    std::uint64_t pss_kib = 0;
    int processes = 0;
};

tree_usage_t process_tree_usage();

// User and system time of one process so far; 0 once it has gone.
double process_cpu_seconds(int pid);

}  // namespace bench
