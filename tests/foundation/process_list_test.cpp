/*
 * Tests process lookup and killing against real processes. sleeper_copies_t copies a test program
 * under unique names, starts copies, and waits for their reports and exits. is_process_running,
 * find_process_id and process_names match the name exactly, case included. process_ids_by_name
 * ignores case. The _in variants also require the program to lie inside a folder.
 * terminate_process kills and then asks for a pause through a callable.
 */
#include "foundation/process_list.hpp"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/process_kill.hpp"
#include "tests/foundation/sleeper_copies.hpp"

namespace {

using testing_support::sleeper_copies_t;

// Process names are compared as wide strings, converted from UTF-8.
std::wstring wide(const std::string& text) {
    return tovik::utf8_to_wide(text);
}

std::wstring upper(std::wstring text) {
    for (auto& c : text) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    return text;
}

TEST(process_lookup, finds_started_copies_by_name) {
    sleeper_copies_t copies;
    const auto name = sleeper_copies_t::unique_name("lookup");
    const auto program = copies.copy(name);
    const auto first = copies.start(program);
    const auto second = copies.start(program);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);

    EXPECT_TRUE(tovik::is_process_running(wide(name)));
    // Both the upper-case name and a name one character short fail, so the match is exact.
    EXPECT_FALSE(tovik::is_process_running(upper(wide(name))));
    EXPECT_FALSE(tovik::is_process_running(wide(name).substr(0, name.size() - 1)));
    // With two matching copies, find_process_id returns the lower id.
    EXPECT_EQ(tovik::find_process_id(wide(name)), std::min(first.id, second.id));
    EXPECT_EQ(tovik::find_process_id(upper(wide(name))), 0);

    // Unlike the calls above, this one finds both copies by the upper-case name. The order is not
    // fixed, so both lists are sorted.
    auto ids = tovik::process_ids_by_name(upper(wide(name)));
    std::sort(ids.begin(), ids.end());
    std::vector<pid_t> expected{first.id, second.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);

    const auto names = tovik::process_names();
    EXPECT_EQ(names.count(wide(name)), 1u);
    EXPECT_EQ(names.count(upper(wide(name))), 0u);

    sleeper_copies_t::kill_own(first);
    sleeper_copies_t::kill_own(second);
    ASSERT_TRUE(sleeper_copies_t::wait_for_exit(first));
    ASSERT_TRUE(sleeper_copies_t::wait_for_exit(second));
    // Ended but possibly not yet reaped: still not listed.
    EXPECT_FALSE(tovik::is_process_running(wide(name)));
}

TEST(process_lookup, names_a_process_whose_file_was_replaced_by_its_old_name) {
    sleeper_copies_t copies;
    const auto name = sleeper_copies_t::unique_name("replaced");
    const auto program = copies.copy(name);
    const auto process = copies.start(program);
    ASSERT_TRUE(process);
    // Waiting for the report means the copy is running before its file is removed; it is still
    // found by the name it started with.
    sleeper_copies_t::wait_for_report(program);
    std::filesystem::remove(program);
    EXPECT_EQ(tovik::find_process_id(wide(name)), process.id);
}

TEST(process_lookup, leaves_out_ended_unreaped_children) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(0);
    }
    siginfo_t info{};
    // WNOWAIT leaves the ended child unreaped while the list is taken. It is reaped only
    // afterwards, so the list must leave it out yet include this test's own process.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    const auto processes = tovik::list_processes();
    const bool listed = std::any_of(processes.begin(), processes.end(),
                                    [&](const auto& process) { return process.id == child; });
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(listed);
    EXPECT_TRUE(std::any_of(processes.begin(), processes.end(),
                            [](const auto& process) { return process.id == getpid(); }));
}

TEST(kill_processes_by_name, ends_every_other_copy_but_spares_the_caller) {
    sleeper_copies_t copies;
    const auto name = sleeper_copies_t::unique_name("kill");
    const auto other_name = sleeper_copies_t::unique_name("kill2");
    const auto program = copies.copy(name);
    const auto first = copies.start(program);
    const auto second = copies.start(program);
    const auto bystander = copies.start(copies.copy(other_name));
    ASSERT_TRUE(first && second && bystander);
    // The caller carries the same name from another folder, so that its report is its own.
    const auto caller_program = copies.folder() / "caller" / name;
    std::filesystem::create_directories(caller_program.parent_path());
    std::filesystem::copy_file(program, caller_program);
    // This copy kills by its own name. It survives to report, and the last entry of its report is
    // the argument it was given.
    const auto caller = copies.start(caller_program, L"--kill-my-name");
    ASSERT_TRUE(caller);
    const auto report = sleeper_copies_t::wait_for_report(caller_program);
    ASSERT_FALSE(report.empty()) << "the calling copy did not survive";
    ASSERT_EQ(report.back(), "--kill-my-name");

    EXPECT_TRUE(sleeper_copies_t::wait_for_exit(first));
    EXPECT_TRUE(sleeper_copies_t::wait_for_exit(second));
    EXPECT_FALSE(sleeper_copies_t::has_exited(caller));
    EXPECT_FALSE(sleeper_copies_t::has_exited(bystander));
    // After the kill only the calling copy carries the name.
    EXPECT_EQ(tovik::process_ids_by_name(wide(name)), std::vector<pid_t>{caller.id});
}

// Two installations carry programs of the same name; only ours are found and ended.
TEST(kill_processes_in, ends_only_the_copies_inside_our_installation) {
    sleeper_copies_t ours;
    sleeper_copies_t other_installation;
    const auto name = sleeper_copies_t::unique_name("installed");
    const auto top = ours.start(ours.copy(name));
    // A second copy inside our folder, nested two levels down, must count as ours too.
    const auto nested_program = ours.folder() / "versions" / "2.1" / name;
    std::filesystem::create_directories(nested_program.parent_path());
    std::filesystem::copy_file(ours.folder() / name, nested_program);
    const auto nested = ours.start(nested_program);
    const auto foreign = other_installation.start(other_installation.copy(name));
    ASSERT_TRUE(top && nested && foreign);

    auto expected = std::vector<pid_t>{top.id, nested.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tovik::process_ids_in(wide(name), ours.folder()), expected);
    // A trailing separator and a path through ".." name the same folder.
    EXPECT_EQ(tovik::process_ids_in(wide(name), ours.folder() / ""), expected);
    EXPECT_EQ(tovik::find_process_id_in(wide(name), ours.folder() / "versions" / ".."),
              expected.front());
    // The other installation's copy is found only through its own folder.
    EXPECT_EQ(tovik::find_process_id_in(wide(name), other_installation.folder()), foreign.id);
    // A folder whose name merely starts like ours is another folder.
    EXPECT_EQ(tovik::find_process_id_in(wide(name), ours.folder() / "vers"), 0);

    // Only the two copies under our folder are ended; the one in the other installation keeps
    // running.
    tovik::kill_processes_in(wide(name), ours.folder());
    EXPECT_TRUE(sleeper_copies_t::wait_for_exit(top));
    EXPECT_TRUE(sleeper_copies_t::wait_for_exit(nested));
    EXPECT_FALSE(sleeper_copies_t::has_exited(foreign));
}

TEST(terminate_process, kills_then_pauses_two_seconds) {
    sleeper_copies_t copies;
    const auto process = copies.start(copies.copy(sleeper_copies_t::unique_name("term")));
    ASSERT_TRUE(process);
    std::vector<std::chrono::milliseconds> pauses;
    // The pause is handed to record, so the test sees its length.
    const auto record = [&](std::chrono::milliseconds pause) { pauses.push_back(pause); };

    EXPECT_TRUE(tovik::terminate_process(process.id, record));
    EXPECT_TRUE(sleeper_copies_t::wait_for_exit(process));
    // Exactly one pause of two seconds follows the kill.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)});
}

TEST(terminate_process, refuses_ids_that_name_no_single_process) {
    // Beyond the highest id the kernel hands out no process can exist.
    const pid_t beyond = std::stoi(tovik::read_whole_file("/proc/sys/kernel/pid_max")) + 1;
    // For kill(2), 0 and -1 stand for a process group and for every process, and the third id
    // exceeds pid_max. Each call must fail before any pause.
    for (const pid_t id : {0, -1, beyond}) {
        int pauses = 0;
        EXPECT_FALSE(tovik::terminate_process(id, [&](auto) { ++pauses; })) << id;
        EXPECT_EQ(pauses, 0) << id;
    }
}

}  // namespace
