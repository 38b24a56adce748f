/*
 * Tests the start-up helpers one at a time with injected callbacks. They cover command-line
 * options written through a setter, waiting for the network, refusing the system account, holding
 * one instance through a lock file and a shared mapping, and tidying the player folder. Log lines
 * are captured as level:text, so each expectation shows both.
 */
#include <gtest/gtest.h>

#include <map>

#include "client/app/account_check.hpp"
#include "client/app/command_line.hpp"
#include "client/app/network_wait.hpp"
#include "client/app/player_folder.hpp"
#include "client/app/single_instance.hpp"
#include "tests/support/temp_dir.hpp"

namespace tovik::app {
namespace {

using lines_t = std::vector<std::string>;

logger::log_fn_t capture(lines_t& lines) {
    // The returned function keeps a reference to lines, which must outlive it.
    return [&lines](logger::level_t level, const std::string& text) {
        lines.push_back(std::string(logger::level_name(level)) + ":" + text);
    };
}

TEST(CommandLine, Options) {
    // Each case lists the arguments, the update answer, and the values written as section/key. A
    // --fhpos value goes to config/gid with B in front, so 12 gives B12, and --activity_id writes
    // biz/activity_id. The next argument is taken as the value even when it looks like an option.
    // With fewer than three arguments nothing is examined. In the table, update is true only in
    // the two cases whose last of three or more arguments is --update.
    struct {
        std::vector<std::wstring> args;
        bool update;
        std::map<std::wstring, std::wstring> written;
    } cases[] = {
        {{L"skivora"}, false, {}},
        {{L"skivora", L"--update"}, false, {}},  // a lone option is not examined
        {{L"skivora", L"--fhpos", L"12", L"--update"}, true, {{L"config/gid", L"B12"}}},
        {{L"skivora", L"--activity_id", L"--update", L"x"},
         false,
         {{L"biz/activity_id", L"--update"}}},
        {{L"skivora", L"command", L"--fhpos", L"7"}, false, {{L"config/gid", L"B7"}}},
        {{L"skivora", L"--fhpos", L"--update"}, true, {{L"config/gid", L"B--update"}}},
        {{L"skivora", L"x", L"--activity_id"}, false, {}},  // no argument follows
    };
    for (const auto& c : cases) {
        std::map<std::wstring, std::wstring> written;
        lines_t lines;
        bool update = apply_command_line(
            c.args, capture(lines), [&](const auto& section, const auto& key, const auto& value) {
                written[section + L"/" + key] = value;
                // The setter reports success for every write.
                return true;
            });
        EXPECT_EQ(update, c.update) << c.args.size();
        EXPECT_EQ(written, c.written) << c.args.size();
        // Some line is logged exactly when there are three or more arguments.
        EXPECT_EQ(!lines.empty(), c.args.size() >= 3);
    }
}

TEST(CommandLine, LogLines) {
    lines_t lines;
    // Only the gid key is accepted, so the activity write fails.
    apply_command_line({L"skivora", L"--activity_id", L"a1", L"--fhpos", L"3"}, capture(lines),
                       [](const auto&, const auto& key, const auto&) { return key == L"gid"; });
    // The first line echoes the arguments joined by spaces. A refused activity write is an error,
    // and a written gid is info.
    EXPECT_EQ(lines, (lines_t{"info:cmd=skivora --activity_id a1 --fhpos 3",
                              "error:set pact_id fail:activity_id=a1", "info:set gid ok:gid=B3"}));
    lines.clear();
    apply_command_line({L"skivora", L"--fhpos", L"3"}, capture(lines),
                       [](const auto&, const auto&, const auto&) { return false; });
    // A refused gid write is only a warning.
    EXPECT_EQ(lines.back(), "warning:set gid fail:gid=B3");
}

TEST(NetworkWait, AsksThreeTimesTenSecondsApart) {
    // The network comes up on the first, third or fourth ask.
    for (int up_at : {1, 3, 4}) {
        int asked = 0;
        std::chrono::milliseconds slept{0};
        lines_t lines;
        bool alive =
            wait_for_network([&] { return ++asked >= up_at; },
                             [&](std::chrono::milliseconds d) { slept += d; }, capture(lines));
        // There are at most three asks, so a network up only at the fourth never counts. A 10
        // second sleep follows each failed ask, even the last, so up_at 1, 3 and 4 give 0, 20 and
        // 30 seconds.
        EXPECT_EQ(alive, up_at <= 3);
        EXPECT_EQ(asked, std::min(up_at, 3));
        EXPECT_EQ(slept, std::chrono::seconds(10) * (std::min(up_at, 4) - 1));
        // One line, stating whether the network was found.
        EXPECT_EQ(lines, lines_t{std::string("warning:wait for netcard init [state=") +
                                 (alive ? "1" : "0") + "]"});
    }
}

TEST(AccountCheck, RefusesTheSystemAccount) {
    struct {
        std::optional<std::string> name;
        bool ok;
        bool restarted;
        lines_t lines;
    } cases[] = {
        {"player",
         true,
         false,
         {"warning:wait for administrator init [state=0]",
          "warning:process start with [user=player]"}},
        {std::nullopt,
         false,
         false,
         {"warning:wait for administrator init [state=0]", "warning:get process username fail,quit",
          "warning:check process do not start with administrator"}},
        {"system",
         false,
         true,
         {"warning:wait for administrator init [state=0]",
          "warning:process start with [user=system]",
          "warning:check process do not start with administrator"}},
    };
    for (const auto& c : cases) {
        lines_t lines;
        bool restarted = false;
        std::chrono::milliseconds slept{0};
        account_check_t check{[&] { return c.name; },
                              [&](std::chrono::milliseconds d) { slept += d; },
                              [&] { restarted = true; }};
        // The known user passes at once. A missing name fails, and system fails after asking for a
        // restart; both failures sleep 10 seconds.
        EXPECT_EQ(check_account(check, capture(lines)), c.ok);
        EXPECT_EQ(restarted, c.restarted);
        EXPECT_EQ(slept, c.ok ? std::chrono::seconds(0) : std::chrono::seconds(10));
        EXPECT_EQ(lines, c.lines);
    }
    // The real lookup returns a name for the test process.
    ASSERT_TRUE(process_user_name().has_value());
    EXPECT_FALSE(process_user_name()->empty());
}

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstReleases) {
    testing_support::temp_dir_t dir;
    // The process id keeps the mapping name apart from other runs.
    const std::string mapping = "skivora_test_map_" + std::to_string(::getpid());
    single_instance_t first(dir.path() / "skivora_mutex", mapping);
    single_instance_t second(dir.path() / "skivora_mutex", mapping);
    lines_t lines;
    ASSERT_TRUE(first.acquire(nullptr, capture(lines)));
    // Refused while first holds the lock; with no window published, nothing is logged.
    EXPECT_FALSE(second.acquire([](std::uint32_t) { return true; }, capture(lines)));
    EXPECT_TRUE(lines.empty());  // no published window: nothing brought forward
    first.release();
    // After release the lock can be taken again.
    EXPECT_TRUE(second.acquire(nullptr, capture(lines)));
}

TEST(SingleInstance, ASecondStartBringsThePublishedWindowForward) {
    testing_support::temp_dir_t dir;
    const std::string mapping = "skivora_test_publish_" + std::to_string(::getpid());
    single_instance_t first(dir.path() / "skivora_mutex", mapping);
    ASSERT_TRUE(first.acquire(nullptr, {}));
    // The published value is kept in a shared mapping that shows up as a 4096-byte file in
    // /dev/shm.
    ASSERT_TRUE(first.publish_window(0x2a00017));
    EXPECT_EQ(std::filesystem::file_size("/dev/shm/" + mapping), 4096u);

    struct {
        bool window_exists;
        lines_t expected;
    } cases[] = {
        {true, {"warning:main process already exist"}},
        {false, {}},  // a window that is gone is not reported as brought forward
    };
    for (const auto& c : cases) {
        single_instance_t second(dir.path() / "skivora_mutex", mapping);
        std::uint32_t activated = 0;
        lines_t lines;
        // A second start is refused either way and is handed the published value; the line is
        // logged only when the callback says the window exists.
        EXPECT_FALSE(second.acquire(
            [&](std::uint32_t window) {
                activated = window;
                return c.window_exists;
            },
            capture(lines)));
        EXPECT_EQ(activated, 0x2a00017u);
        EXPECT_EQ(lines, c.expected);
    }

    // Leaving withdraws the window: a later start finds none to bring forward.
    first.release();
    // Releasing also removes the mapping.
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + mapping));
}

TEST(SingleInstance, ALockFileThatCannotBeOpenedIsLoggedAndPrinted) {
    testing_support::temp_dir_t dir;
    // A folder at the lock file's path cannot be opened for writing, even by root.
    std::filesystem::create_directory(dir.path() / "skivora_mutex");
    single_instance_t instance(dir.path() / "skivora_mutex", "skivora_test_unused_map");
    lines_t lines;
    testing::internal::CaptureStderr();
    // Acquire fails, and the reason is both logged once and written to stderr.
    EXPECT_FALSE(instance.acquire([](std::uint32_t) { return true; }, capture(lines)));
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("open lock file["), std::string::npos) << lines[0];
    // The system's error text is part of the logged line.
    EXPECT_NE(lines[0].find("Is a directory"), std::string::npos) << lines[0];
    EXPECT_NE(printed.find("open lock file["), std::string::npos) << printed;
}

TEST(PlayerFolder, RemovesVersionsTheMapDoesNotName) {
    testing_support::temp_dir_t dir;
    // Three version folders, one hidden folder and one loose file.
    for (const char* file : {"1.0/Varnel", "2.0/Varnel", "old/Varnel", ".hidden/x", "loose.log"}) {
        dir.write(file, "x");
    }
    // The map's values 1.0 and 2.0 name folders that exist; 3.0 names none.
    tidy_player_folder(dir.path(), {{"default", "1.0"}, {"20240314.1", "2.0"}, {"s", "3.0"}});
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "1.0"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "2.0"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ".hidden"));
    // A folder the map does not name is removed, but the hidden one stays.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "old"));
    // Two versions kept of three entries: the loose files go.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "loose.log"));

    dir.write("loose.log", "x");
    // Now only two of the four named versions exist, and the loose file stays.
    tidy_player_folder(dir.path(), {{"default", "1.0"}, {"a", "2.0"}, {"b", "4.0"}, {"c", "5.0"}});
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "loose.log"));
}

}  // namespace
}  // namespace tovik::app
