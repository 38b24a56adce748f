/*
 * Sums processor time and PSS over a process and its descendants by reading /proc. Each call takes
 * one snapshot of the stat line of every numeric /proc entry. It then builds the descendant set
 * from parent numbers, and reads smaps_rollup only for the processes in that set. A process that
 * vanishes between reads is skipped, or counts zero memory.
 */
#include "bench/support/process_tree.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace bench {
namespace {

struct process_t {
    int parent = 0;
    double cpu_seconds = 0;
};

// Parent and user + system time from /proc/<pid>/stat; false when the process has gone.
bool read_stat(int pid, process_t& process) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(file, text)) {
        return false;
    }
    // The command name may hold spaces and parentheses; the fields follow its last ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string state;
    long long skip = 0, utime = 0, stime = 0;
    fields >> state >> process.parent;
    // Nine fields, 5 through 13, are discarded, so utime and stime are read from fields 14 and 15.
    for (int field = 5; field <= 13; ++field) {
        fields >> skip;
    }
    fields >> utime >> stime;
    // Clock ticks become seconds: at 100 ticks a second, 250 ticks are 2.5 s.
    process.cpu_seconds = static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
    // A truncated line leaves the stream failed, and that is reported the same as a process that
    // has gone.
    return static_cast<bool>(fields);
}

std::uint64_t pss_kib(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("Pss:", 0) == 0) {
            // For "Pss:   1234 kB", stoull skips the leading spaces and stops at " kB", giving
            // 1234.
            return std::stoull(line.substr(4));
        }
    }
    // An unreadable or absent file counts as 0 KiB.
    return 0;
}

}  // namespace

double process_cpu_seconds(int pid) {
    process_t process;
    return read_stat(pid, process) ? process.cpu_seconds : 0;
}

tree_usage_t process_tree_usage(int root) {
    std::map<int, process_t> processes;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        process_t process;
        if (read_stat(std::stoi(name), process)) {
            processes[std::stoi(name)] = process;
        }
    }
    std::set<int> ours{root};
    // The map is ordered by pid, so a child can be visited before its parent has joined the set.
    // Passes therefore repeat until one adds nothing.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, process] : processes) {
            if (ours.count(process.parent) != 0 && ours.insert(pid).second) {
                grew = true;
            }
        }
    }
    tree_usage_t usage;
    for (const int pid : ours) {
        if (processes.count(pid) == 0) {
            continue;  // the root has gone
        }
        usage.cpu_seconds += processes[pid].cpu_seconds;
        usage.pss_kib += pss_kib(pid);
        ++usage.processes;
    }
    return usage;
}

}  // namespace bench
