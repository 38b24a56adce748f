#pragma once
// What a process and every process it started cost the machine: processor time and
// proportional memory (PSS), read from /proc.
#include <unistd.h>

#include <cstdint>

namespace bench {

struct tree_usage_t {
    double cpu_seconds = 0;  // user and system time of the processes alive now
    std::uint64_t pss_kib = 0;
    int processes = 0;
};

// The process root (this one by default) and, generation by generation, its descendants.
tree_usage_t process_tree_usage(int root = static_cast<int>(getpid()));

// User and system time of one process so far; 0 once it has gone.
double process_cpu_seconds(int pid);

}  // namespace bench
