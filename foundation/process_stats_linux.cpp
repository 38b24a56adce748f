/*
 * Measures a named process from its /proc entries. last_process_id picks the matching process, and
 * processor_seconds turns its stat line into machine-share seconds. process_cpu_load takes two
 * such samples around a one-second sleep, and process_working_set reads the resident size from the
 * status file.
 */
#include "foundation/process_stats.hpp"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/process_list.hpp"
#include "foundation/whole_file.hpp"

namespace tovik {
namespace {

// The list comes in ascending id order, so the last match kept is the highest id; 0 means no
// process matched.
pid_t last_process_id(std::wstring_view name) {
    pid_t id = 0;
    for (const auto& process : list_processes()) {
        if (process.name == name) {
            id = process.id;
        }
    }
    return id;
}

// User plus system time in seconds, spread over the processors as the machine's share.
std::optional<double> processor_seconds(pid_t id) {
    const std::string stat = read_whole_file("/proc/" + std::to_string(id) + "/stat");
    // The command name in parentheses may itself hold spaces or ')', so the search for the closing
    // parenthesis runs from the end.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    // After "pid (comm)" come state and ten more fields; user and system time follow.
    std::istringstream fields(stat.substr(close + 1));
    std::string skipped;
    for (int field = 0; field < 11; ++field) {
        fields >> skipped;
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(fields >> user >> system)) {
        return std::nullopt;
    }
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    // hardware_concurrency may return 0, so at least 1 keeps the division defined.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    if (ticks_per_second <= 0) {
        return std::nullopt;
    }
    // With 100 ticks per second and 4 processors, 800 ticks become 8 seconds of processor time and
    // 2 seconds of the machine's share.
    return static_cast<double>(user + system) / static_cast<double>(ticks_per_second) / processors;
}

}  // namespace

float process_cpu_load(std::wstring_view name, const sleep_fn_t& sleep) {
    const pid_t id = last_process_id(name);
    if (id == 0) {
        return -1;
    }
    const auto time_a = processor_seconds(id);
    const auto clock_a = std::chrono::steady_clock::now();
    sleep(std::chrono::seconds(1));
    const auto time_b = processor_seconds(id);
    const auto clock_b = std::chrono::steady_clock::now();
    const float elapsed = std::chrono::duration<float>(clock_b - clock_a).count();
    if (!time_a || !time_b || elapsed <= 0) {
        return -1;
    }
    // Example: 0.5 more machine-seconds over 1.0 second elapsed gives 50 percent; the elapsed time
    // is measured on the steady clock, so a pause longer or shorter than one second is still
    // divided correctly.
    return static_cast<float>(*time_b - *time_a) * 100 / elapsed;
}

std::uint64_t process_working_set(std::wstring_view name) {
    const pid_t id = last_process_id(name);
    if (id == 0) {
        return 0;
    }
    std::istringstream lines(read_whole_file("/proc/" + std::to_string(id) + "/status"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("VmRSS:")) {
            std::istringstream fields(line.substr(6));
            std::uint64_t kilobytes = 0;
            // VmRSS is given in kilobytes, so 2048 becomes 2097152 bytes; a number that cannot be
            // read gives 0.
            return fields >> kilobytes ? kilobytes * 1024 : 0;
        }
    }
    return 0;
}

}  // namespace tovik
