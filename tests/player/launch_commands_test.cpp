// Starting programs and games, asking after them and ending them, with copies of the test
// sleeper under names of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/power.hpp"
#include "foundation/privileges.hpp"
#include "foundation/process_list.hpp"
#include "tests/foundation/sleeper_copies.hpp"
#include "tests/player/player_api_fixture.hpp"

namespace {

using player_testing::eventually;
using testing_support::sleeper_copies_t;

class launch_commands : public player_testing::player_api_fixture_t {
protected:
    // True when a process with exactly this name runs; names are compared in the wide form the
    // process list uses.
    static bool running(const std::string& name) {
        return tovik::is_process_running(tovik::utf8_to_wide(name));
    }
    // Counts running processes with exactly this name, to tell one instance from a second start.
    static std::size_t count(const std::string& name) {
        std::size_t n = 0;
        for (const auto& process : tovik::list_processes()) {
            n += process.name == tovik::utf8_to_wide(name) ? 1 : 0;
        }
        return n;
    }
    // Sends run_process with the fields path, params and is_restart as compact JSON and returns
    // the answer text.
    std::string run_process(const std::filesystem::path& program, const std::string& params,
                            bool restart) {
        Json::Value request(Json::objectValue);
        request["path"] = program.string();
        request["params"] = params;
        request["is_restart"] = restart;
        return call("run_process", tovik::to_compact_json(request));
    }
    // Ends the processes the commands started from this very file, and only those.
    static void end_started(const std::filesystem::path& program) {
        for (const auto& process : tovik::list_processes()) {
            std::error_code error;
            // Processes that end or cannot be read during the listing set error and are skipped.
            // Matching on the executable path leaves processes from other copies alone.
            const auto exe = std::filesystem::read_symlink(
                "/proc/" + std::to_string(process.id) + "/exe", error);
            if (!error && exe == program) {
                ::kill(process.id, SIGKILL);
            }
        }
    }

    // Copies of the test sleeper under unique names; each copy leaves a .report file next to
    // itself with what it was started with.
    sleeper_copies_t sleepers;
};

TEST_F(launch_commands, run_process_starts_once_and_restarts_on_request) {
    const std::string name = sleeper_copies_t::unique_name("run");
    const auto program = sleepers.copy(name);
    // A first start answers success. The report lists the working directory (the program's
    // folder), an empty entry, and then the arguments split on blanks.
    EXPECT_EQ(run_process(program, "--a 1", false), R"({"code":0,"data":"","msg":""})");
    EXPECT_EQ(sleeper_copies_t::wait_for_report(program),
              (std::vector<std::string>{program.parent_path().string(), "", "--a", "1"}));
    ASSERT_TRUE(eventually([&] { return running(name); }));

    // The old report is removed so that a second start would show up as a new file.
    std::filesystem::remove(program.string() + ".report");
    // Without is_restart, a program already running is not started again, though the answer is
    // still success.
    EXPECT_EQ(run_process(program, "--a 2", false), R"({"code":0,"data":"","msg":""})");
    EXPECT_EQ(count(name), 1u);
    EXPECT_FALSE(std::filesystem::exists(program.string() + ".report")) << "started again";

    // With is_restart the running copy is replaced: the report comes back with the new argument
    // and one instance remains.
    EXPECT_EQ(run_process(program, "--a 3", true), R"({"code":0,"data":"","msg":""})");
    const auto report = sleeper_copies_t::wait_for_report(program);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), "3");
    EXPECT_TRUE(eventually([&] { return count(name) == 1; }));
    {
        // sleeps is read under the fixture's mutex; a restart records exactly one wait of one
        // second.
        std::lock_guard lock(mutex);
        EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)});
    }
    end_started(program);
}

TEST_F(launch_commands, version_quotes_are_unescaped_for_the_program_only) {
    const std::string name = sleeper_copies_t::unique_name("ver");
    const auto program = sleepers.copy(name);
    // Params that are JSON text with a ver key whose value holds escaped quotes.
    const std::string params = R"({"ver":"\"1.0 beta\""})";
    EXPECT_EQ(run_process(program, params, false), R"({"code":0,"data":"","msg":""})");
    // {"ver":""1.0 beta""} split by the Windows rules.
    EXPECT_EQ(sleeper_copies_t::wait_for_report(program),
              (std::vector<std::string>{program.parent_path().string(), "", "{ver:1.0", "beta}"}));
    // query_process_params gives back the params as stored, escapes intact, as JSON data.
    EXPECT_EQ(call("query_process_params", name),
              R"({"code":0,"data":{"ver":"\"1.0 beta\""},"msg":""})");
    end_started(program);
}

TEST_F(launch_commands, escaped_quotes_stay_without_a_version) {
    const std::string name = sleeper_copies_t::unique_name("nov");
    const auto program = sleepers.copy(name);
    // Without ver the backslashes stay in the command line. The split therefore turns each \" into
    // a plain quote and still breaks at the blank.
    EXPECT_EQ(run_process(program, R"(--x=\"a b\")", false), R"({"code":0,"data":"","msg":""})");
    EXPECT_EQ(sleeper_copies_t::wait_for_report(program),
              (std::vector<std::string>{program.parent_path().string(), "", "--x=\"a", "b\""}));
    end_started(program);
}

TEST_F(launch_commands, run_process_failures) {
    // A request that is not JSON fails with code -1 and a message made of the function name
    // followed by the request text.
    EXPECT_EQ(call("run_process", "nope"),
              R"({"code":-1,"data":"","msg":"tovik::base_api_t::run_processnope"})");
    // A program that does not exist fails with data fail and a message ending in the params.
    EXPECT_EQ(run_process(dir.path() / "missing", "--q", false),
              R"({"code":-1,"data":"fail","msg":"tovik::base_api_t::impl::run_process--q"})");
}

TEST_F(launch_commands, query_process_params_needs_a_json_text) {
    // A name that was never started fails.
    EXPECT_EQ(call("query_process_params", "never_started"), R"({"code":-1,"data":"","msg":""})");
    const std::string name = sleeper_copies_t::unique_name("qpp");
    const auto program = sleepers.copy(name);
    // The start itself succeeds, but stored params that are not JSON text make the later query
    // fail.
    run_process(program, "--not json", false);
    EXPECT_EQ(call("query_process_params", name), R"({"code":-1,"data":"","msg":""})");
    end_started(program);
}

TEST_F(launch_commands, is_process_exist_and_kill_progress_by_exact_name) {
    const std::string name = sleeper_copies_t::unique_name("Ex");
    const auto process = sleepers.start(sleepers.copy(name));
    ASSERT_TRUE(eventually([&] { return running(name); }));
    // is_process_exist answers with the text 1 or 0.
    EXPECT_EQ(call("is_process_exist", name), "1");
    std::string upper = name;
    // A name that differs only in its last character, set to X, is not found.
    upper.back() = 'X';
    EXPECT_EQ(call("is_process_exist", upper), "0");
    // kill_progress answers empty and ends the process, which wait_for_exit then observes.
    EXPECT_EQ(call("kill_progress", name), "");
    EXPECT_TRUE(sleeper_copies_t::wait_for_exit(process));
    EXPECT_EQ(call("is_process_exist", name), "0");
}

// Pages written for Windows name the programs "….exe"; here they carry no suffix.
TEST_F(launch_commands, names_ending_in_exe_that_are_not_found_are_tried_without_it) {
    const std::string name = sleeper_copies_t::unique_name("win");
    const auto program = sleepers.copy(name);
    // Nothing runs yet, so even with the suffix dropped no process is found.
    EXPECT_EQ(call("is_process_exist", name + ".exe"), "0");
    // The program file has no suffix, yet the path with .EXE in capitals still starts it.
    EXPECT_EQ(run_process(program.string() + ".EXE", "--b 1", false),
              R"({"code":0,"data":"","msg":""})");
    EXPECT_EQ(sleeper_copies_t::wait_for_report(program),
              (std::vector<std::string>{program.parent_path().string(), "", "--b", "1"}));
    ASSERT_TRUE(eventually([&] { return running(name); }));
    // For lookups, too, the suffix is matched without regard to case.
    EXPECT_EQ(call("is_process_exist", name + ".exe"), "1");
    EXPECT_EQ(call("is_process_exist", name + ".Exe"), "1");
    // Killing by the .exe name ends the process that has the bare name.
    EXPECT_EQ(call("kill_progress", name + ".exe"), "");
    EXPECT_TRUE(eventually([&] { return !running(name); }));
    EXPECT_EQ(call("is_process_exist", name + ".exe"), "0");
}

TEST_F(launch_commands, power_commands_go_through_the_power_callable) {
    std::vector<tovik::power_action_t> actions;
    // Records each power action instead of acting on the machine; it is set before restart() so
    // the API brought up afterwards uses it.
    machine.power = [&](tovik::power_action_t action) { actions.push_back(action); };
    restart();
    EXPECT_EQ(call("pc_shutdown", ""), "");
    // pc_reboot ignores its argument, and both commands answer empty.
    EXPECT_EQ(call("pc_reboot", "ignored"), "");
    // Without the right to power the machine nothing happens at all.
    if (tovik::enable_privilege(L"SeShutdownPrivilege")) {
        EXPECT_EQ(actions, (std::vector<tovik::power_action_t>{tovik::power_action_t::shutdown,
                                                               tovik::power_action_t::reboot}));
    } else {
        EXPECT_TRUE(actions.empty());
    }
}

// url_length is the full URL length, and shell_error is what the shell open returns.
// fallback_exists says whether the fallback browser is a real sleeper copy, and answer is the
// expected reply.
struct browser_case_t {
    const char* name;
    std::size_t url_length;
    int shell_error;
    bool fallback_exists;
    std::string answer;
};

class launch_browser : public launch_commands,
                       public ::testing::WithParamInterface<browser_case_t> {};

TEST_P(launch_browser, opens_or_falls_back) {
    const auto& c = GetParam();
    const std::string name = sleeper_copies_t::unique_name("browser");
    // A missing fallback is a path in the sleepers folder that is never created.
    const auto fallback = c.fallback_exists ? sleepers.copy(name) : sleepers.folder() / name;
    machine.fallback_browser = fallback;
    std::vector<std::string> opened;
    machine.shell_open = [&](const std::string& url) {
        opened.push_back(url);
        return c.shell_error;
    };
    restart();
    const std::string url = "http://x/" + std::string(c.url_length - 9, 'a');
    EXPECT_EQ(call("open_default_browser", R"({"url":")" + url + R"("})"), c.answer);
    // The shell open is tried first in every case, including the URL that is too long.
    EXPECT_EQ(opened, std::vector<std::string>{url});
    // Only a failed shell open, with an existing fallback and a URL of at most 4096 characters,
    // starts the fallback. The fallback gets the URL as its last argument.
    if (c.shell_error != 0 && c.fallback_exists && c.url_length <= 4096) {
        const auto report = sleeper_copies_t::wait_for_report(fallback);
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(report.back(), url);
        end_started(fallback);
    }
}

// A 4096-character URL still falls back and answers code 0 with data fail. A 4097-character URL is
// refused as too long. With no fallback the answer is code -1.
INSTANTIATE_TEST_SUITE_P(
    cases, launch_browser,
    ::testing::Values(
        browser_case_t{"desktop_opens", 20, 0, true, R"({"code":0,"data":"\"\"","msg":""})"},
        browser_case_t{"fallback_at_4096", 4096, 2, true,
                       R"({"code":0,"data":"\"fail\"","msg":""})"},
        browser_case_t{"too_long_at_4097", 4097, 2, true,
                       R"({"code":-1,"data":"\"fail\"","msg":"url addr too long"})"},
        browser_case_t{"no_fallback", 30, 2, false,
                       R"({"code":-1,"data":"\"fail\"","msg":"open default browser fail"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(launch_commands, open_default_browser_refuses_what_is_no_json) {
    // Here data is an empty JSON string rather than fail.
    EXPECT_EQ(call("open_default_browser", "x"),
              R"({"code":-1,"data":"\"\"","msg":"tovik::base_api_t::open_default_browserx"})");
}

class launch_game : public launch_commands {
protected:
    launch_game() {
        // Registry reads come from a .reg file in the test folder, which starts out absent. The
        // fallback launcher folder is made empty, and restart() applies both settings.
        machine.registry_store = dir.path() / "hklm.reg";
        machine.fallback_launcher_dir = sleepers.folder() / "fallback";
        std::filesystem::create_directories(machine.fallback_launcher_dir);
        restart();
    }
    void install_netbar_client(const std::filesystem::path& folder) {
        // Writes a registry export whose InstDir value under the kvoskclient key is the given
        // folder.
        dir.write("hklm.reg",
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\{3798BE84-4E13-4b81-B8CF-5063730FF905}\\"
                  "kvoskclient]\r\n\"InstDir\"=\"" +
                      folder.string() + "\"\r\n");
    }
    // Copies the test sleeper into folder under the given program name and returns its path.
    std::filesystem::path place(const std::filesystem::path& folder, const char* program) {
        std::filesystem::create_directories(folder);
        const auto path = folder / program;
        std::filesystem::copy_file(SKIVORA_TEST_SLEEPER, path);
        return path;
    }
};

TEST_F(launch_game, starts_the_netbar_prerun_with_the_gid_twice) {
    // The folder name holds a blank, so it has to reach the program as one path.
    const auto install = sleepers.folder() / "netbar client";
    const auto prerun = place(install, "prerun");
    install_netbar_client(install);
    // path, params and desc do not reach prerun. It is started in the install folder with
    // /gid=1024 followed by the gid alone.
    EXPECT_EQ(call("run_game", R"({"gid":"1024","path":"p","params":"q","desc":"d"})"),
              R"({"code":0,"data":"suc","msg":"suc"})");
    EXPECT_EQ(sleeper_copies_t::wait_for_report(prerun),
              (std::vector<std::string>{install.string(), "", "/gid=1024", "1024"}));
    end_started(prerun);
}

TEST_F(launch_game, falls_back_to_the_fixed_launcher_without_the_registry_value) {
    // With no registry file, brenmenu64 in the fallback folder is started with /gid=77 alone.
    const auto launcher = place(machine.fallback_launcher_dir, "brenmenu64");
    EXPECT_EQ(call("run_game", R"({"gid":"77"})"), R"({"code":0,"data":"suc","msg":"suc"})");
    EXPECT_EQ(sleeper_copies_t::wait_for_report(launcher),
              (std::vector<std::string>{machine.fallback_launcher_dir.string(), "", "/gid=77"}));
    end_started(launcher);
}

TEST_F(launch_game, answers_without_starting) {
    // A request with an xygt key answers success with empty data and starts nothing.
    EXPECT_EQ(call("run_game", R"({"gid":"1","xygt":"y"})"), R"({"code":0,"data":"","msg":""})");
    EXPECT_EQ(
        call("run_game", R"({"gid":""})"),
        R"({"code":-1,"data":"\"fail\"","msg":"tovik::base_api_t::impl::run_gamegid is empty"})");
    // Text that is not JSON answers with data null.
    EXPECT_EQ(call("run_game", "[1"),
              R"({"code":-1,"data":"null","msg":"tovik::base_api_t::run_game[1"})");
    // InstDir names a folder that does not exist, so nothing starts, and the message names
    // brenmenu64 and its arguments.
    install_netbar_client(sleepers.folder() / "absent");
    EXPECT_EQ(
        call("run_game", R"({"gid":"5"})"),
        R"({"code":-1,"data":"fail","msg":"tovik::base_api_t::impl::run_game[brenmenu64]run fail,/gid=5 5"})");
}

}  // namespace
