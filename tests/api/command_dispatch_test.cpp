/*
 * Checks how dispatch_call turns one page call into a command run, a frame script and a report
 * line, using a table of cases run against a fresh registry of three commands and a recording
 * host. Each case lists the parameter texts the commands should see, the scripts sent to frames
 * and the single report expected, if any. The host knows two frames, so a call naming any other
 * frame still runs its command and reports but sends nothing back. Two further tests pin the
 * registry's rules: a second add under one name replaces the first, and a command may add and look
 * up another while it runs.
 */
#include "client/api/command_dispatch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "client/api/command_registry.hpp"
#include "tests/api/recording_host.hpp"

namespace {

using testing_support::frame_script_t;

// One call and everything it should leave behind; the call's last two numbers must match one of
// the host's frame pairs for any script to be sent.
struct dispatch_case_t {
    const char* name;
    tovik::js_call_t call;
    std::vector<std::string> commands_run;  // parameter texts the command saw
    std::vector<frame_script_t> scripts;
    std::optional<std::string> report;
};

// Lets GoogleTest print a failing case by its name instead of its bytes.
void PrintTo(const dispatch_case_t& c, std::ostream* os) {
    *os << c.name;
}

// "echo" answers its parameter in brackets, "empty" answers nothing, "app_log" stays unreported.
const dispatch_case_t dispatch_cases[] = {
    {"unknown_name", {"cb", "{}", "no_such_command", 7, 1}, {}, {}, std::nullopt},
    {"result_to_callback",
     {"cb", "p", "echo", 7, 1},
     {"p"},
     {{1, 7, "cb('[p]')"}},
     "ExcuteCpp:cpp_func_name[echo]param_from_js[p]js_call_back_func[cb]call_back_param[[p]]"},
    {"empty_callback_drops_result",
     {"", "p", "echo", 7, 1},
     {"p"},
     {},
     "ExcuteCpp:cpp_func_name[echo]param_from_js[p]js_call_back_func[]call_back_param[[p]]"},
    {"vanished_frame_drops_result",
     {"cb", "p", "echo", 8, 1},
     {"p"},
     {},
     "ExcuteCpp:cpp_func_name[echo]param_from_js[p]js_call_back_func[cb]call_back_param[[p]]"},
    {"empty_answer",
     {"cb", "{}", "empty", 7, 1},
     {"{}"},
     {{1, 7, "cb('')"}},
     "ExcuteCpp:cpp_func_name[empty]param_from_js[{}]js_call_back_func[cb]call_back_param[]"},
    {"frame_beyond_32_bits_is_found_again",
     {"cb", "p", "echo", 0x1'0000'0007, 3},
     {"p"},
     {{3, 0x1'0000'0007, "cb('[p]')"}},
     "ExcuteCpp:cpp_func_name[echo]param_from_js[p]js_call_back_func[cb]call_back_param[[p]]"},
    {"app_log_not_reported",
     {"cb", "line", "app_log", 7, 1},
     {"line"},
     {{1, 7, "cb('')"}},
     std::nullopt},
};

class dispatch_test : public testing::TestWithParam<dispatch_case_t> {};

TEST_P(dispatch_test, runs_command_and_calls_back) {
    const dispatch_case_t& c = GetParam();
    std::vector<std::string> seen;
    tovik::command_registry_t registry;
    registry.add("echo", [&](const std::string& p) {
        seen.push_back(p);
        return "[" + p + "]";
    });
    registry.add("empty", [&](const std::string& p) {
        seen.push_back(p);
        return std::string();
    });
    registry.add("app_log", [&](const std::string& p) {
        seen.push_back(p);
        return std::string();
    });
    testing_support::recording_host_t recorder;
    // Frames the host knows; the vanished_frame case uses 8 instead of 7, matches neither pair,
    // and so gets no script while its command still runs and reports.
    recorder.frames = {{1, 7}, {3, 0x1'0000'0007}};

    tovik::dispatch_call(registry, recorder.host(), c.call);

    EXPECT_EQ(seen, c.commands_run);
    EXPECT_EQ(recorder.frame_scripts, c.scripts);
    // A case with a report expects exactly that one line; a case without one expects no line at
    // all.
    if (c.report) {
        EXPECT_EQ(recorder.reports, std::vector<std::string>{*c.report});
    } else {
        EXPECT_TRUE(recorder.reports.empty());
    }
    // No case may reach page scripts; answers go only to the calling frame.
    EXPECT_TRUE(recorder.page_scripts.empty());
}

// Case names become test names, so they must stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(cases, dispatch_test, testing::ValuesIn(dispatch_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(command_registry_test, registering_again_keeps_the_second_handler) {
    tovik::command_registry_t registry;
    registry.add("cmd", [](const std::string&) { return std::string("first"); });
    registry.add("cmd", [](const std::string&) { return std::string("second"); });
    tovik::command_fn_t handler;
    ASSERT_TRUE(registry.find("cmd", handler));
    // The later add replaced the earlier handler, and find answers false for a name never added.
    EXPECT_EQ(handler(""), "second");
    EXPECT_FALSE(registry.find("cmd2", handler));
}

TEST(command_registry_test, a_running_command_does_not_hold_the_table) {
    tovik::command_registry_t registry;
    // A command that registers another while it runs would deadlock if find held the lock.
    registry.add("outer", [&registry](const std::string&) {
        registry.add("inner", [](const std::string&) { return std::string("in"); });
        tovik::command_fn_t inner;
        return registry.find("inner", inner) ? inner("") : std::string();
    });
    testing_support::recording_host_t recorder;
    recorder.frames = {{1, 1}};
    tovik::dispatch_call(registry, recorder.host(), {"cb", "", "outer", 1, 1});
    ASSERT_EQ(recorder.frame_scripts.size(), 1u);
    // The callback text is the inner command's answer, so the lookup made inside the running
    // command worked.
    EXPECT_EQ(recorder.frame_scripts[0].script, "cb('in')");
}

}  // namespace
