// Reading a live process the way the dump helper reads the crashed one.
#include "platform/crash_dump/process_access.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "platform/crash_dump/elf_build_id.hpp"
#include "platform/crash_dump/process_maps.hpp"

namespace {

std::string hex(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

TEST(ProcessAccess, ReadsTheBuildIdOfALoadedImageAsTheFileRecordsIt) {
    char maps[1 << 16];
    const std::size_t length = crash_dump::read_proc_file(getpid(), "maps", maps);
    ASSERT_GT(length, 0u);
    crash_dump::mapped_module_t modules[64];
    ASSERT_GT(crash_dump::modules_from_maps({maps, length}, modules), 0u);
    const crash_dump::mapped_module_t& program = modules[0];

    const std::string command = "readelf -n '" + std::string(program.path) + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string notes;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        notes += buffer;
    }
    pclose(pipe);
    std::smatch expected;
    ASSERT_TRUE(std::regex_search(notes, expected, std::regex("Build ID: ([0-9a-f]+)")));

    std::uint8_t id[64];
    const std::size_t id_length = crash_dump::read_build_id(getpid(), program.base, id);
    EXPECT_EQ(hex(id, id_length), expected[1].str());
    EXPECT_EQ(crash_dump::read_build_id(getpid(), 0, id), 0u);
}

TEST(ProcessAccess, ReadsMemoryOrSaysItCannot) {
    const char text[] = "remember me";
    char copy[sizeof text] = {};
    EXPECT_TRUE(crash_dump::read_process_memory(getpid(), reinterpret_cast<std::uint64_t>(text),
                                                copy, sizeof copy));
    EXPECT_STREQ(copy, text);
    EXPECT_FALSE(crash_dump::read_process_memory(getpid(), 0, copy, sizeof copy));
}

TEST(ProcessAccess, ListsEveryThread) {
    std::atomic<pid_t> worker_id{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        worker_id = static_cast<pid_t>(syscall(SYS_gettid));
        while (!done) {
            std::this_thread::yield();
        }
    });
    while (worker_id == 0) {
        std::this_thread::yield();
    }
    pid_t threads[256];
    const std::size_t count = crash_dump::list_threads(getpid(), threads);
    done = true;
    worker.join();
    const pid_t* begin = threads;
    const pid_t* end = threads + count;
    EXPECT_NE(std::find(begin, end, getpid()), end);
    EXPECT_NE(std::find(begin, end, worker_id.load()), end);
    EXPECT_EQ(crash_dump::list_threads(-1, threads), 0u);
}

// The helper stops another process's thread, reads its registers and lets it go on unharmed.
TEST(ProcessAccess, StopsAThreadOfAnotherProcessAndLetsItRunOn) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)!write(ready[1], "r", 1);
        for (;;) {
            pause();
        }
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    crash_dump::minidump::context_amd64_t context{};
    ASSERT_TRUE(crash_dump::stop_thread(child, context));
    EXPECT_NE(context.rip, 0u);
    EXPECT_NE(context.rsp, 0u);
    EXPECT_EQ(context.context_flags, crash_dump::minidump::context_full);
    crash_dump::resume_thread(child);

    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the stopped process must run on";
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    close(ready[0]);
    close(ready[1]);
    EXPECT_FALSE(crash_dump::stop_thread(child, context));
}

}  // namespace
