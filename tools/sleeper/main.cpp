// Writes "<own path>.report": working folder, the SKIVORA_TEST_MARK variable and each argument,
// NUL-separated. With the single argument "--kill-my-name" it first ends every other process
// of its own name. Then sleeps until killed; with the single argument "--spin" it keeps a
// processor busy instead.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/process_kill.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/whole_file.hpp"

int main(int argc, char** argv) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    if (argc == 2 && std::string(argv[1]) == "--kill-my-name") {
        tovik::kill_processes_by_name(tovik::utf8_to_wide(self.filename().string()));
    }
    std::string report = std::filesystem::current_path().string();
    report.push_back('\0');
    const char* mark = std::getenv("SKIVORA_TEST_MARK");
    report += mark != nullptr ? mark : "";
    for (int i = 1; i < argc; ++i) {
        report.push_back('\0');
        report += argv[i];
    }
    tovik::write_whole_file(self.string() + ".report", report);
    const bool spin = argc == 2 && std::string(argv[1]) == "--spin";
    std::atomic<unsigned long> turns{0};
    for (;;) {
        if (spin) {
            turns.fetch_add(1, std::memory_order_relaxed);
        } else {
            pause();
        }
    }
}
