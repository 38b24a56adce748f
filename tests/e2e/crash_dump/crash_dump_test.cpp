// A program with the crash handler crashes on purpose: the dump appears beside it under the
// described name, and the debugger shows the crashing function in the dump's backtrace.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/eventually.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct finished_t {
    int status = 0;
    std::string output;
};

// Runs a program to its end with extra environment entries; standard output and error are
// kept together.
finished_t run(std::vector<std::string> command, const std::vector<std::string>& extra_environment,
               const fs::path& output_file) {
    // The extra entries go ahead of the inherited ones, so a lookup that takes the first match of
    // a name, as getenv does, finds the test's value even when the same name is already inherited.
    std::vector<std::string> environment(extra_environment);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    // Builds the null-terminated char* array that posix_spawnp expects. The pointers point into
    // the strings, so `command` and `environment` must outlive the spawn. The parameter is
    // non-const because data() must yield a writable char*.
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> result;
        for (auto& text : texts) {
            result.push_back(text.data());
        }
        result.push_back(nullptr);
        return result;
    };
    std::vector<char*> argv = pointers(command);
    std::vector<char*> envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file is opened as the child's standard output and truncated first, so output from an
    // earlier run in the same file never mixes in.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This must come after the open: standard error becomes a copy of the descriptor just opened
    // on standard output, so both streams land in one file in the order they were written.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    finished_t finished;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        // The raw wait status is kept so callers can tell a death by signal (WIFSIGNALED/WTERMSIG)
        // from a normal exit (WIFEXITED).
        waitpid(pid, &finished.status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    // The file is read only after the child has ended, so it holds everything the child wrote.
    std::ifstream in(output_file);
    finished.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return finished;
}

// The crashing program installed in a folder of its own, as the programs are.
class installed_program_t : public ::testing::Test {
protected:
    // Each test gets its own copy in a fresh temporary folder, so the "Dump" folder that appears
    // beside it belongs to that test alone.
    void SetUp() override { fs::copy_file(CRASHING_PROGRAM, program()); }

    fs::path program() const { return dir.path() / "crashing_program"; }
    fs::path dumps() const { return dir.path() / "Dump"; }

    // Runs the copied program with `mode` as its only argument. Its combined output goes to
    // "crash.out" in the test folder, which is why that name shows up in the folder listing.
    finished_t crash(const std::string& mode, const std::vector<std::string>& environment = {}) {
        return run({program().string(), mode}, environment, dir.path() / "crash.out");
    }

    // The error_code overload turns a missing Dump folder into an empty list rather than an
    // exception. Sorting makes the result comparable to an expected vector.
    std::vector<std::string> dump_names() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dumps(), error)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The debugger's answers to the given commands on the dump.
    std::string debugger(const std::string& dump_name, const std::vector<std::string>& commands) {
        // Batch mode runs the commands and exits; skipping the init file keeps local debugger
        // settings out of the output. Each command is passed as its own "-o" pair.
        std::vector<std::string> command{"lldb", "--batch", "--no-lldbinit"};
        for (const auto& each : commands) {
            command.insert(command.end(), {"-o", each});
        }
        // The program is given alongside the core so the debugger can load its symbols for the
        // backtrace.
        command.insert(command.end(),
                       {"--core", (dumps() / dump_name).string(), program().string()});
        return run(command, {}, dir.path() / "lldb.out").output;
    }

    testing_support::temp_dir_t dir;
};

// One crash mode of the crashing program, with the signal that should end it and the function the
// backtrace must show.
struct crash_case_t {
    const char* mode;
    int signal_number;
    const char* signal_name;
    const char* crashing_function;
};

// GoogleTest prints a failing parameter with this, so a failure names only the mode, such as
// "divide".
void PrintTo(const crash_case_t& crash_case, std::ostream* out) {
    *out << crash_case.mode;
}

class crash_kinds_t : public installed_program_t,
                      public ::testing::WithParamInterface<crash_case_t> {};

TEST_P(crash_kinds_t, LeavesOneNamedDumpThatTheDebuggerUnwindsToTheCrashingFunction) {
    const crash_case_t& expected = GetParam();
    const finished_t crashed = crash(expected.mode);
    ASSERT_TRUE(WIFSIGNALED(crashed.status)) << crashed.output;
    EXPECT_EQ(WTERMSIG(crashed.status), expected.signal_number);

    const std::vector<std::string> names = dump_names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(names[0], std::regex(R"(crashing_program\[1\.0\.1\.0\]-\d{14}\.dmp)")))
        << names[0];

    // The stop reason shows that the dump recorded the original signal; the function name shows
    // that the crashing frame can be unwound to.
    const std::string backtrace = debugger(names[0], {"bt"});
    EXPECT_NE(backtrace.find(std::string("stop reason = signal ") + expected.signal_name),
              std::string::npos)
        << backtrace;
    EXPECT_NE(backtrace.find(expected.crashing_function), std::string::npos) << backtrace;
}

// Modes go through the crashing program's main. Any other mode, such as "none", falls through to
// return 3.
INSTANTIATE_TEST_SUITE_P(
    Crashes, crash_kinds_t,
    ::testing::Values(crash_case_t{"null-write", SIGSEGV, "SIGSEGV", "write_through_null_pointer"},
                      crash_case_t{"abort", SIGABRT, "SIGABRT", "abort_on_purpose"},
                      crash_case_t{"thread-null-write", SIGSEGV, "SIGSEGV",
                                   "write_through_null_pointer"},
                      crash_case_t{"divide", SIGFPE, "SIGFPE", "divide_by_zero"},
                      // The handler runs on a stack of its own; the dump keeps the full one.
                      crash_case_t{"stack-overflow", SIGSEGV, "SIGSEGV", "recurse_without_end"}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in parameter names, so
        // "thread-null-write" becomes "thread_null_write".
        std::string name = info.param.mode;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// The exit status is not checked here; only the dump's threads matter.
TEST_F(installed_program_t, ACrashOnASecondThreadKeepsEveryThreadWithItsStack) {
    crash("thread-null-write");
    const std::vector<std::string> names = dump_names();
    ASSERT_EQ(names.size(), 1u);
    // "bt all" prints a backtrace for every thread, not only the one that crashed.
    const std::string threads = debugger(names[0], {"bt all"});
    // The crashing worker, and the main thread still waiting to join it.
    EXPECT_NE(threads.find("thread #2"), std::string::npos) << threads;
    EXPECT_NE(threads.find("crash_on_second_thread"), std::string::npos) << threads;
}

TEST_F(installed_program_t, NamesTheProgramByItsBuildIdSoTheDebuggerFindsItsSymbols) {
    // readelf -n prints the program's notes, including its build ID as lowercase hex.
    const finished_t notes = run({"readelf", "-n", program().string()}, {}, dir.path() / "notes");
    std::smatch build_id;
    ASSERT_TRUE(std::regex_search(notes.output, build_id, std::regex("Build ID: ([0-9a-f]+)")));
    crash("null-write");
    const std::vector<std::string> names = dump_names();
    ASSERT_EQ(names.size(), 1u);
    std::string images = debugger(names[0], {"image list"});
    // The debugger prints the same ID with dashes and possibly in upper case. Removing dashes and
    // lowering case makes the build ID a plain substring of the image list.
    images.erase(std::remove(images.begin(), images.end(), '-'), images.end());
    std::transform(images.begin(), images.end(), images.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(images.find(build_id[1].str()), std::string::npos) << images;
}

// With the clock frozen, both crashes fall into the same second. They therefore compute the same
// file name, and the dump folder must hold only that one.
TEST_F(installed_program_t, NamesTheDumpAfterTheLocalTimeAndTwoCrashesInOneSecondLeaveOneFile) {
    // The clock stands still at one local second for both crashes.
    const std::vector<std::string> frozen_clock{
        "LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
        "FAKETIME=2024-03-14 09:05:00", "TZ=UTC"};
    // libfaketime, preloaded, makes the child see the fixed time. TZ=UTC makes local time equal
    // that fixed time, so the expected name's stamp matches the FAKETIME value digit for digit.
    crash("null-write", frozen_clock);
    crash("abort", frozen_clock);
    EXPECT_EQ(dump_names(),
              std::vector<std::string>{"crashing_program[1.0.1.0]-20240314090500.dmp"});
    // The second crash's dump replaced the first.
    const std::string backtrace = debugger(dump_names()[0], {"bt"});
    // "abort_on_purpose" is only in the second crash's backtrace, which proves it overwrote the
    // first dump rather than being dropped.
    EXPECT_NE(backtrace.find("abort_on_purpose"), std::string::npos) << backtrace;
}

TEST_F(installed_program_t, HandsTheSignalToTheHandlerInstalledBefore) {
    // In "chained" mode the program installs its own SIGSEGV handler before the crash handler.
    // That handler writes its message and resets SIGSEGV to the default, so the process still dies
    // by SIGSEGV.
    const finished_t crashed = crash("chained");
    EXPECT_NE(crashed.output.find("previous handler ran"), std::string::npos);
    ASSERT_TRUE(WIFSIGNALED(crashed.status));
    EXPECT_EQ(WTERMSIG(crashed.status), SIGSEGV);
    EXPECT_EQ(dump_names().size(), 1u);
}

// When the dump cannot be stored, the crash must still end the process with the original signal.
TEST_F(installed_program_t, ADumpThatCannotBeWrittenLeavesNothingAndTheProcessStillEnds) {
    // A file where the folder should be: nothing can be created there.
    dir.write("Dump", "not a folder");
    const finished_t crashed = crash("null-write");
    ASSERT_TRUE(WIFSIGNALED(crashed.status));
    EXPECT_EQ(WTERMSIG(crashed.status), SIGSEGV);
    std::vector<std::string> entries;
    // Listing the whole test folder shows no stray dump was written anywhere else beside the
    // program.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        entries.push_back(entry.path().filename().string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"Dump", "crash.out", "crashing_program"}));
    // The file standing in the folder's place must be left untouched.
    EXPECT_EQ(dir.read("Dump"), "not a folder");
}

TEST_F(installed_program_t, CreatesTheDumpFolderOnlyWhenItCrashes) {
    // "none" matches no crash mode, so main returns normally and the handler never writes
    // anything.
    const finished_t ended = crash("none");
    EXPECT_TRUE(WIFEXITED(ended.status));
    EXPECT_FALSE(fs::exists(dumps()));
}

// The updater installs the handler too: stopped while it waits for an update server that never
// answers, then crashed from outside.
TEST(UpdaterCrash, LeavesADumpBesideTheUpdater) {
    // Binding to port 0 (the zero-initialised address) lets the system choose a free loopback
    // port. The socket listens but never accepts, so a connection can be made and a request sent
    // yet nothing is ever answered.
    const int silent_server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(silent_server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent_server, 8), 0);
    // Reads back the port the system picked so it can go into the URL.
    getsockname(silent_server, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url =
        "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/update.xml";

    testing_support::temp_dir_t dir;
    fs::copy_file(UPDATER_PROGRAM, dir.path() / "update");
    // Both URLs in the updater's configuration point at the silent server, so whichever it fetches
    // first hangs.
    dir.write("config/update.ini", "[update]\nself_url=" + url + "\nurl=" + url + "\n");
    std::string program = (dir.path() / "update").string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    // The updater is started without waiting for it, since it is expected to block.
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    // Once a log file holds "get file list...", the updater has reached its request and is stuck
    // waiting for the reply. The error_code overload treats a not-yet-created log folder as "not
    // yet".
    auto waiting_for_server = [&dir] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir.path() / "log", error)) {
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
            if (text.find("get file list...") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(testing_support::eventually(waiting_for_server));
    // The crash comes from outside by signal, so the updater's own handler must catch a SIGSEGV
    // that it did not cause itself.
    kill(pid, SIGSEGV);
    int status = 0;
    waitpid(pid, &status, 0);
    // The server socket is closed only after the updater has ended, so the updater stays blocked
    // until the kill.
    close(silent_server);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::vector<std::string> dumps;
    std::error_code error;
    // A missing Dump folder yields an empty list, and the size check then fails instead of the
    // listing throwing.
    for (const auto& entry : fs::directory_iterator(dir.path() / "Dump", error)) {
        dumps.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(std::regex_match(dumps[0], std::regex(R"(update\[1\.0\.1\.0\]-\d{14}\.dmp)")))
        << dumps[0];
}

}  // namespace
