/*
 * Tests process starting against copies of the test sleeper, each of which writes a report of its
 * working folder, its mark variable and its arguments. start_process is checked for argument
 * splitting, working folder, descriptor inheritance, reaping and its length limit.
 * start_process_as_shell_user is checked against session records written into a temporary folder:
 * it must use the leader's environment or the session owner. Every successful start is handed to
 * sleeper_copies_t::keep so that it is killed when the test ends; processes started here by other
 * means are killed and reaped by the test itself.
 */
#include "foundation/process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/child_reaper.hpp"
#include "foundation/process_list.hpp"
#include "foundation/unique_fd.hpp"
#include "tests/foundation/sleeper_copies.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using testing_support::sleeper_copies_t;

// Each entry of /proc/self/task is one thread of this process.
std::size_t thread_count() {
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(
        std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)));
}

std::wstring wide(const std::filesystem::path& path) {
    return tovik::utf8_to_wide(path.string());
}

// A command-line text and the argument vector the started program is expected to receive.
struct arguments_case_t {
    std::wstring text;
    std::vector<std::string> arguments;
};

TEST(start_process, starts_a_path_with_blanks_in_its_folder_with_the_arguments_unchanged) {
    // The cases cover no arguments, plain splitting, quotes that group a blank, a trailing
    // backslash kept literally, \" giving a quote, and non-ASCII text arriving as UTF-8.
    const std::vector<arguments_case_t> cases = {
        {L"", {}},
        {L"--width 1280 --height 720 --port 9990",
         {"--width", "1280", "--height", "720", "--port", "9990"}},
        {L"/gid=7 \"a b\" C:\\Tools\\ \\\"q\\\"", {"/gid=7", "a b", "C:\\Tools\\", "\"q\""}},
        {L"\u7f51\u5427 x", {"\xe7\xbd\x91\xe5\x90\xa7", "x"}},
    };
    sleeper_copies_t copies;
    int index = 0;
    for (const auto& c : cases) {
        // A fresh copy per case keeps one case's report from being read as another's.
        const auto program = copies.copy("started copy " + std::to_string(index++));
        const auto process = copies.start(program, c.text);
        ASSERT_TRUE(process);
        EXPECT_GT(process.id, 0);
        EXPECT_GE(process.handle->fd(), 0);
        const auto report = sleeper_copies_t::wait_for_report(program);
        ASSERT_GE(report.size(), 2u);
        // The program runs in its own folder, the one with the blank, not in the caller's.
        EXPECT_EQ(report[0], copies.folder().string());
        // The report's first two fields are the folder and the mark, so the arguments start at
        // index 2.
        EXPECT_EQ(std::vector<std::string>(report.begin() + 2, report.end()), c.arguments);
    }
}

TEST(start_process, finds_a_relative_path_from_the_callers_folder) {
    sleeper_copies_t copies;
    const auto program = copies.copy("relative copy");
    const auto relative = std::filesystem::relative(program);
    // The relative path only resolves from the test's current directory; the working folder must
    // still be the program's own.
    const auto process = copies.start(relative, L"x");
    ASSERT_TRUE(process);
    const auto report = sleeper_copies_t::wait_for_report(program);
    // Folder, an empty mark and the one argument x.
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[0], copies.folder().string());
}

TEST(start_process, passes_no_descriptors_but_the_standard_ones) {
    sleeper_copies_t copies;
    const int open_file = open("/dev/null", O_RDONLY);  // inheritable on purpose
    // Anything from 3 up is a descriptor beyond the standard three, which the child must not
    // receive.
    ASSERT_GE(open_file, 3);
    const auto program = copies.copy("descriptor copy");
    const auto process = copies.start(program);
    // Closing after the start is enough, because the child's descriptors were fixed when it was
    // started.
    close(open_file);
    ASSERT_TRUE(process);
    sleeper_copies_t::wait_for_report(program);
    std::vector<std::string> descriptors;
    // Read while the child still runs after writing its report, so its descriptor table is the
    // live one.
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(process.id) + "/fd")) {
        descriptors.push_back(entry.path().filename().string());
    }
    std::sort(descriptors.begin(), descriptors.end());
    EXPECT_EQ(descriptors, (std::vector<std::string>{"0", "1", "2"}));
}

// Started programs are reaped once they end, by one thread however many run at once.
TEST(start_process, children_are_reaped_without_a_thread_each) {
    sleeper_copies_t copies;
    const auto program = copies.copy("reaped copy");
    // A sanitizer's runtime starts a helper thread with the process's first thread: let it do
    // so before counting.
    std::thread([] {}).join();
    // Counted after the warm-up thread, so only a reaper thread could raise the count.
    const std::size_t threads_before = thread_count();
    std::vector<tovik::started_process_t> started;
    // Twelve children at once: a thread per child would exceed the bound by far.
    for (int i = 0; i < 12; ++i) {
        started.push_back(copies.start(program));
        ASSERT_TRUE(started.back());
    }
    // One reaper thread at most, whether or not this was the process's first start.
    EXPECT_LE(thread_count(), threads_before + 1);
    for (const auto& process : started) {
        sleeper_copies_t::kill_own(process);
    }
    // Reaped: the ids are gone from the process table, not left as zombies.
    EXPECT_TRUE(testing_support::eventually([&] {
        return std::none_of(started.begin(), started.end(), [](const auto& process) {
            return std::filesystem::exists("/proc/" + std::to_string(process.id));
        });
    }));
    // The reaper's own count of pending children must also drain to zero.
    EXPECT_TRUE(testing_support::eventually([] { return tovik::children_awaiting_reap() == 0; }));
}

TEST(start_process, fails_with_an_empty_result) {
    sleeper_copies_t copies;
    const auto program = copies.copy("boundary copy");
    // Quote, path, quote, blank and NUL take program length + 4 of the 4,160 characters.
    const std::size_t room = tovik::start_process_line_capacity - wide(program).size() - 4;
    struct case_t {
        std::wstring program;
        std::wstring arguments;
        bool starts;
    };
    // Exactly fitting, one over, far over, a missing file, an empty path, and a folder in place of
    // a program.
    const std::vector<case_t> cases = {
        {wide(program), std::wstring(room, L'a'), true},
        {wide(program), std::wstring(room + 1, L'a'), false},
        {wide(program), std::wstring(5000, L'a'), false},
        {wide(copies.folder() / "missing program"), L"", false},
        {L"", L"", false},
        {wide(copies.folder()), L"", false},
    };
    for (const auto& c : cases) {
        // keep only registers successes, so a case that starts unexpectedly is still killed.
        const auto process = copies.keep(tovik::start_process(c.program, c.arguments));
        EXPECT_EQ(static_cast<bool>(process), c.starts) << c.arguments.size();
        if (!process) {
            // A failed start must carry id 0 as well as test false.
            EXPECT_EQ(process.id, 0);
        }
    }
}

// A desktop shell stand-in with an environment of its own, started by the test.
tovik::started_process_t start_shell(const std::filesystem::path& program, pid_t& id) {
    // The sleeper reports this variable as its mark, which shows whose environment a started
    // program got.
    std::string mark = "SKIVORA_TEST_MARK=from the shell";
    std::string path = "PATH=/usr/bin:/bin";
    std::string name = program.string();
    char* argv[] = {name.data(), nullptr};
    char* envp[] = {mark.data(), path.data(), nullptr};
    if (posix_spawn(&id, name.c_str(), nullptr, nullptr, argv, envp) != 0) {
        return {};
    }
    // A pidfd lets the shell be killed through kill_own like the other copies.
    tovik::unique_fd_t fd(static_cast<int>(syscall(SYS_pidfd_open, id, 0)));
    return {std::make_shared<tovik::pidfd_t>(std::move(fd)), id};
}

// logind's record of an active graphical session owned by uid, led by the process leader.
std::filesystem::path session_records(const testing_support::temp_dir_t& dir, uid_t uid,
                                      pid_t leader) {
    // One record file in a sessions folder, marking the session active, graphical and of class
    // user, with the given owner and leader.
    dir.write("sessions/4", "# This is private data. Do not parse.\nUID=" + std::to_string(uid) +
                                "\nUSER=someone\nACTIVE=1\nTYPE=x11\nCLASS=user\nSEAT=seat0\n"
                                "DISPLAY=:77\nLEADER=" +
                                std::to_string(leader) + "\n");
    // The folder, not the file, is what start_process_as_shell_user is given.
    return dir.path() / "sessions";
}

TEST(start_process_as_shell_user, takes_the_session_leaders_environment) {
    sleeper_copies_t copies;
    const auto shell_name = sleeper_copies_t::unique_name("Shell");
    pid_t shell_id = 0;
    const auto shell = start_shell(copies.copy(shell_name), shell_id);
    ASSERT_TRUE(shell);
    sleeper_copies_t::wait_for_report(copies.folder() / shell_name);
    testing_support::temp_dir_t dir;
    // The owner is the test's own user, so no user switch is needed.
    const auto records = session_records(dir, geteuid(), shell_id);

    const auto program = copies.copy("user copy");
    const auto started =
        copies.keep(tovik::start_process_as_shell_user(wide(program), L"a \"b c\"", records));
    ASSERT_TRUE(started);
    const auto report = sleeper_copies_t::wait_for_report(program);
    // The mark comes from the leader's environment, and the quoted "b c" stays one argument.
    EXPECT_EQ(report,
              (std::vector<std::string>{copies.folder().string(), "from the shell", "a", "b c"}));

    // Computed as for start_process, with this function's own capacity; one character over must
    // fail.
    const std::size_t room = tovik::shell_user_line_capacity - wide(program).size() - 4;
    EXPECT_FALSE(copies.keep(
        tovik::start_process_as_shell_user(wide(program), std::wstring(room + 1, L'a'), records)));

    // The shell was not started through keep, so the test kills it and then reaps it itself.
    sleeper_copies_t::kill_own(shell);
    waitpid(shell_id, nullptr, 0);
}

// The shell stand-in runs as another user; only root may start it so.
pid_t start_shell_as(const std::filesystem::path& program, uid_t uid, gid_t gid) {
    const pid_t id = fork();
    if (id == 0) {
        std::string mark = "SKIVORA_TEST_MARK=other user";
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        char* envp[] = {mark.data(), nullptr};
        // Groups and gid must be dropped while still root; after setuid the process could no
        // longer change them.
        if (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0) {
            execve(program.c_str(), argv, envp);
        }
        // Reached if a step fails or execve returns; 127 marks a child that never ran the program.
        _exit(127);
    }
    return id;
}

unsigned effective_uid_of(pid_t id) {
    // The Uid: line lists the real, effective, saved and filesystem ids; the second is the
    // effective one.
    std::istringstream lines(tovik::read_whole_file("/proc/" + std::to_string(id) + "/status"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("Uid:")) {
            std::istringstream fields(line.substr(4));
            unsigned real = 0;
            unsigned effective = 0;
            fields >> real >> effective;
            return effective;
        }
    }
    // All bits set when no Uid: line is found, for example when the process is gone; this never
    // equals nobody.
    return ~0u;
}

// The session's owner, with the leader's environment when the leader runs as the owner and a
// login environment when it does not (a display manager's helper running as root).
TEST(start_process_as_shell_user, takes_the_session_owner) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run a process as another user";
    }
    constexpr uid_t nobody = 65534;
    sleeper_copies_t copies;
    // The other user writes its reports into the test's folder.
    std::filesystem::permissions(copies.folder(), std::filesystem::perms::all);
    const auto shell_name = sleeper_copies_t::unique_name("other_shell");
    const auto shell_program = copies.copy(shell_name);
    const pid_t shell_id = start_shell_as(shell_program, nobody, nobody);
    ASSERT_GT(shell_id, 0);
    const auto shell = copies.keep({std::make_shared<tovik::pidfd_t>(tovik::unique_fd_t(
                                        static_cast<int>(syscall(SYS_pidfd_open, shell_id, 0)))),
                                    shell_id});
    ASSERT_EQ(sleeper_copies_t::wait_for_report(shell_program).at(1), "other user");
    testing_support::temp_dir_t dir;

    struct case_t {
        pid_t leader;
        const char* mark;
    };
    // First the leader runs as the owner, so its environment with its mark is used; then the
    // leader is the root test process, so an empty mark is expected from the login environment.
    for (const auto& [leader, mark] : {case_t{shell_id, "other user"}, case_t{getpid(), ""}}) {
        const auto program = copies.copy(std::string("other user copy ") + mark);
        const auto started = copies.keep(tovik::start_process_as_shell_user(
            wide(program), L"x", session_records(dir, nobody, leader)));
        ASSERT_TRUE(started);
        EXPECT_EQ(sleeper_copies_t::wait_for_report(program),
                  (std::vector<std::string>{copies.folder().string(), mark, "x"}));
        // In both cases the started program runs as the session owner, not as root.
        EXPECT_EQ(effective_uid_of(started.id), nobody);
    }
}

TEST(start_process_as_shell_user, gives_an_empty_result_without_a_graphical_session) {
    sleeper_copies_t copies;
    const auto program = copies.copy("user copy");
    testing_support::temp_dir_t dir;
    // An empty record, a tty session, a greeter session and an inactive session: none counts as an
    // active graphical user session.
    for (const char* record : {"", "UID=0\nACTIVE=1\nTYPE=tty\nCLASS=user\n",
                               "UID=0\nACTIVE=1\nTYPE=x11\nCLASS=greeter\n",
                               "UID=0\nACTIVE=0\nTYPE=x11\nCLASS=user\n"}) {
        // The same file is overwritten, so each case is tested alone.
        dir.write("sessions/c1", record);
        const auto started = copies.keep(
            tovik::start_process_as_shell_user(wide(program), L"", dir.path() / "sessions"));
        EXPECT_FALSE(started) << record;
        // A failed start carries id 0.
        EXPECT_EQ(started.id, 0);
    }
    // A missing records folder must also give an empty result, not an error.
    EXPECT_FALSE(copies.keep(
        tovik::start_process_as_shell_user(wide(program), L"", dir.path() / "no records")));
}

}  // namespace
