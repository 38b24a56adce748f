#pragma once
// Copies of the test sleeper under names of a test's own, in a folder with blanks; every
// process a test starts is killed through its own pidfd when the test ends.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/process.hpp"
#include "foundation/text_conversion.hpp"
#include "foundation/whole_file.hpp"

namespace testing_support {

class sleeper_copies_t {
public:
    sleeper_copies_t() {
        static std::atomic<int> counter{0};
        folder_ =
            std::filesystem::temp_directory_path() /
            ("skivora sysutil " + std::to_string(getpid()) + " " + std::to_string(counter++)) /
            "sub folder";
        std::filesystem::create_directories(folder_);
    }
    ~sleeper_copies_t() {
        for (const auto& process : started_) {
            kill_own(process);
            // Reaped here if the background reaper has not yet, so that none outlives the test.
            siginfo_t info{};
            waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(process.handle->fd()), &info,
                   WEXITED);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder_.parent_path(), ignored);
    }
    sleeper_copies_t(const sleeper_copies_t&) = delete;
    sleeper_copies_t& operator=(const sleeper_copies_t&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

    // A name no other process carries: the test's process id and a tag.
    static std::string unique_name(const std::string& tag) {
        return "skv" + std::to_string(getpid()) + "_" + tag;
    }

    std::filesystem::path copy(const std::string& name) {
        const auto path = folder_ / name;
        std::filesystem::copy_file(SKIVORA_TEST_SLEEPER, path,
                                   std::filesystem::copy_options::overwrite_existing);
        return path;
    }

    // Remembers what a test started so that it never outlives the test.
    tovik::started_process_t keep(tovik::started_process_t process) {
        if (process) {
            started_.push_back(process);
        }
        return process;
    }

    tovik::started_process_t start(const std::filesystem::path& program,
                                   const std::wstring& arguments = L"") {
        return keep(tovik::start_process(tovik::utf8_to_wide(program.string()), arguments));
    }

    static void kill_own(const tovik::started_process_t& process) {
        syscall(SYS_pidfd_send_signal, process.handle->fd(), SIGKILL, nullptr, 0);
    }

    // True once the process has ended (its pidfd turns readable).
    static bool wait_for_exit(const tovik::started_process_t& process) {
        pollfd item{process.handle->fd(), POLLIN, 0};
        return poll(&item, 1, 20'000) == 1;
    }

    static bool has_exited(const tovik::started_process_t& process) {
        pollfd item{process.handle->fd(), POLLIN, 0};
        return poll(&item, 1, 0) == 1;
    }

    // The report a started copy writes: working folder, mark variable, arguments.
    static std::vector<std::string> wait_for_report(const std::filesystem::path& program) {
        const auto report = program.string() + ".report";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(report) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::string bytes = tovik::read_whole_file(report);
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (!bytes.empty() && start <= bytes.size()) {
            std::size_t end = bytes.find('\0', start);
            if (end == std::string::npos) {
                end = bytes.size();
            }
            fields.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        return fields;
    }

private:
    std::filesystem::path folder_;
    std::vector<tovik::started_process_t> started_;
};

}  // namespace testing_support
