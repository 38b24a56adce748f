// The command table: registration order, call log lines and the commands of the table itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/api/api_fixture.hpp"

namespace {

using testing_support::log_line_t;
using command_table_test = testing_support::api_fixture_t;

// The pages' command names in registration order.
const std::vector<std::string> table_order = {"pop_wnd",
                                              "close_pop_wnd",
                                              "show_pop_wnd",
                                              "hide_pop_wnd",
                                              "flip_hoverball",
                                              "show_minsized",
                                              "show_maxsized",
                                              "show_restore",
                                              "drag_wnd",
                                              "to_browser",
                                              "open_default_browser",
                                              "run_process",
                                              "run_game",
                                              "create_desk_shortcut",
                                              "download_file",
                                              "create_desk_image",
                                              "query_process",
                                              "query_system_info",
                                              "query_jf_netbar_info",
                                              "query_wql_netbar_info",
                                              "query_index_url",
                                              "query_netbar_info",
                                              "kill_progress",
                                              "app_path",
                                              "query_computer_info",
                                              "read_cache_data",
                                              "write_cache_data",
                                              "clear_cache_data",
                                              "lock_screen",
                                              "unlock_screen",
                                              "pc_shutdown",
                                              "pc_reboot",
                                              "query_hwinfo",
                                              "is_process_exist",
                                              "is_file_exist",
                                              "query_hero_location",
                                              "write_to_local",
                                              "read_from_local",
                                              "write_file",
                                              "read_file",
                                              "remove_file",
                                              "query_process_params",
                                              "ping",
                                              "s_ping",
                                              "get_support_fps",
                                              "get_support_w_h_fps",
                                              "change_monitor_fps",
                                              "read_ini",
                                              "write_ini",
                                              "varnel_window",
                                              "varnel_delay",
                                              "varnel_reset_conn",
                                              "varnel_cfg_video",
                                              "varnel_show_toast",
                                              "get_sys_resolution_ratio",
                                              "write_log",
                                              "varnel_connect_status",
                                              "varnel_nooptime",
                                              "cmd_opt"};

// Operations that live outside the command API object, each answering its own name.
tovik::outside_commands_t all_outside() {
    tovik::outside_commands_t outside;
    for (const char* name :
         {"pop_wnd", "close_pop_wnd", "show_pop_wnd", "hide_pop_wnd", "show_minsized",
          "show_maxsized", "show_restore", "drag_wnd", "to_browser", "query_index_url",
          "lock_screen", "unlock_screen", "get_support_fps", "get_support_w_h_fps",
          "get_sys_resolution_ratio", "varnel_window"}) {
        // The name is copied into the capture, and each handler answers it, so a call's answer
        // shows which handler ran.
        outside[name] = [name = std::string(name)](const std::string&) { return name; };
    }
    return outside;
}

TEST_F(command_table_test, registers_in_table_order) {
    // Guards the list above: a name added to it or dropped from it changes this count first.
    ASSERT_EQ(table_order.size(), 59u);
    start(all_outside());
    // Every name registered, in table order, and each once.
    auto next = table_order.begin();
    // Searching from just past the previous match means a name met out of order, or met a second
    // time, finds nothing and fails; gaps are allowed, e.g. registered pop_wnd then drag_wnd match
    // positions 0 and 8.
    for (const std::string& name : registered) {
        next = std::find(next, table_order.end(), name);
        ASSERT_NE(next, table_order.end()) << name << " out of order or not a command";
        ++next;
    }
    // Because the ordered walk accepts gaps, this list pins names that must be registered at all,
    // outside ones such as pop_wnd included.
    for (const char* name :
         {"flip_hoverball", "read_cache_data", "write_cache_data", "clear_cache_data",
          "query_hwinfo", "query_hero_location", "write_to_local", "read_from_local", "write_file",
          "read_file", "remove_file", "change_monitor_fps", "read_ini", "write_ini", "write_log",
          "cmd_opt", "pop_wnd", "to_browser", "get_sys_resolution_ratio"}) {
        EXPECT_NE(std::find(registered.begin(), registered.end(), name), registered.end()) << name;
    }
}

TEST_F(command_table_test, outside_commands_register_only_when_provided) {
    // Only one outside operation is given, so the other outside names stay out of the table.
    start({{"show_pop_wnd", [](const std::string&) { return std::string("shown"); }}});
    EXPECT_EQ(std::count(registered.begin(), registered.end(), "show_pop_wnd"), 1);
    EXPECT_EQ(std::count(registered.begin(), registered.end(), "pop_wnd"), 0);
    EXPECT_EQ(call("show_pop_wnd", "{}"), "shown");
    const std::size_t scripts = recorder.frame_scripts.size();
    // Dispatched directly rather than through call(), which would fail the test for the missing
    // callback; an unknown name leaves the script count unchanged.
    tovik::dispatch_call(*registry, recorder.host(), {"cb", "{}", "pop_wnd", 1, 1});
    EXPECT_EQ(recorder.frame_scripts.size(), scripts);
}

// The table can be built from part of the groups; rows whose group is missing are skipped rather
// than registered.
TEST_F(command_table_test, rows_of_absent_groups_are_left_out) {
    tovik::command_groups_t only_queries;
    // The constructor's start() already built api, so its queries group can be borrowed while
    // every other group stays empty.
    only_queries.queries = api->groups().queries;
    register_groups(only_queries);
    // Registered from the queries group alone, once each.
    for (const char* name : {"query_process", "app_path", "query_hwinfo", "change_monitor_fps"}) {
        EXPECT_EQ(std::count(registered.begin(), registered.end(), name), 1) << name;
    }
    // Names from the other groups and the outside ones are absent.
    for (const char* name : {"read_ini", "run_process", "ping", "varnel_delay", "write_log",
                             "create_desk_shortcut", "pop_wnd"}) {
        EXPECT_EQ(std::count(registered.begin(), registered.end(), name), 0) << name;
    }
    const std::size_t scripts = recorder.frame_scripts.size();
    tovik::dispatch_call(*registry, recorder.host(), {"cb", "{}", "read_ini", 1, 1});
    // read_ini's row was skipped, so dispatching it sends no script.
    EXPECT_EQ(recorder.frame_scripts.size(), scripts);
}

// One command call and the exact app channel lines it must produce, levels included.
struct call_log_case_t {
    const char* function;
    const char* params;
    std::vector<log_line_t> lines;
};

void PrintTo(const call_log_case_t& c, std::ostream* os) {
    *os << c.function;
}

// Levels and texts differ per command: pop_wnd logs at info and the rest at debug, some drop their
// parameters as get_support_fps logs () for x, to_browser logs nothing, and %s is written as plain
// text.
const call_log_case_t call_log_cases[] = {
    {"pop_wnd", "{\"wnd_id\":\"a\"}", {{logger::level_t::info, "pop_wnd({\"wnd_id\":\"a\"})"}}},
    {"close_pop_wnd", "x", {{logger::level_t::debug, "close_pop_wnd(x)"}}},
    {"get_support_fps", "x", {{logger::level_t::debug, "get_support_fps()"}}},
    {"get_support_w_h_fps", "x", {{logger::level_t::debug, "get_support_w_h_fps()"}}},
    {"change_monitor_fps", "x", {{logger::level_t::debug, "change_monitor_fps()"}}},
    {"to_browser", "x", {}},
    {"flip_hoverball", "%s", {{logger::level_t::debug, "flip_hoverball(%s)"}}},
    {"query_hwinfo", "{}", {{logger::level_t::debug, "query_hwinfo({})"}}},
    {"read_cache_data", "t", {{logger::level_t::debug, "read_cache_data(t)"}}},
    {"write_log", "hello", {{logger::level_t::debug, "write_log(hello)"}}},
};

// The fixture and the parameter interface are combined so TEST_P can use the fixture's members.
class call_log_test : public testing_support::api_fixture_t,
                      public testing::WithParamInterface<call_log_case_t> {};

TEST_P(call_log_test, logs_the_call_to_the_app_channel) {
    start(all_outside());
    // Lines written during start-up are cleared so only the call's own lines are compared.
    app_lines.clear();
    call(GetParam().function, GetParam().params);
    EXPECT_EQ(app_lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(cases, call_log_test, testing::ValuesIn(call_log_cases),
                         [](const auto& info) { return std::string(info.param.function); });

// Each of these answers an empty text, which reaches the page as an empty literal.
TEST_F(command_table_test, no_operation_commands_answer_empty) {
    for (const char* name :
         {"flip_hoverball", "query_hwinfo", "query_hero_location", "change_monitor_fps"}) {
        EXPECT_EQ(call(name, "{}"), "") << name;
        EXPECT_EQ(recorder.frame_scripts.back().script, "cb('')") << name;
    }
}

TEST_F(command_table_test, write_log_writes_the_web_channel) {
    // The page gets the code 0 JSON form, not the logged text.
    EXPECT_EQ(call("write_log", "hello"), R"({"code":0,"data":"","msg":""})");
    // No callback: the line is still written.
    const std::size_t scripts = recorder.frame_scripts.size();
    // With an empty callback name no script is sent, yet the line still lands in the web file with
    // its percent text written as given.
    tovik::dispatch_call(*registry, recorder.host(), {"", "second 100%s", "write_log", 1, 1});
    EXPECT_EQ(recorder.frame_scripts.size(), scripts);
    // The name set here appears in a debug line of the web file, as checked below.
    api->set_exe_name("skivora");
    // web_log_text destroys api so the file is complete; nothing after this may use api.
    const std::string log = web_log_text();
    EXPECT_NE(log.find("] [info] hello\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] [info] second 100%s\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] [debug] [skivora]()\n"), std::string::npos) << log;
    // The call-log line goes to the app channel, never to the web file.
    EXPECT_EQ(log.find("write_log"), std::string::npos) << log;
}

TEST_F(command_table_test, a_throwing_operation_answers_failure) {
    // A throwing handler is caught: the page gets code -1 with the handler's name and the
    // exception text, and an error line follows the debug call line.
    start({{"lock_screen",
            [](const std::string&) -> std::string { throw std::runtime_error("no screen"); }}});
    app_lines.clear();
    EXPECT_EQ(call("lock_screen", "{}"),
              R"({"code":-1,"data":"","msg":"lock_screen failed: no screen"})");
    EXPECT_EQ(app_lines,
              (std::vector<log_line_t>{{logger::level_t::debug, "lock_screen({})"},
                                       {logger::level_t::error, "lock_screen failed: no screen"}}));
}

}  // namespace
