// The browser host's handlers over an engine that records: naming, script calls, keys, loads,
// pop-ups and downloads.
#include "client/browser/event_handler.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/browser/bridge_script.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/json_text.hpp"
#include "tests/browser/fake_engine.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using tovik::browser::event_handler_t;

// The only trusted origin. The origin tests show the match is exact: another port or https is
// refused.
constexpr const char* trusted = "http://127.0.0.1:9980";

// origins_above stays empty, which the frame test treats as a call with no untrusted ancestors.
engine::binding_call_t binding_call(engine::browser_id_t browser, engine::frame_id_t frame,
                                    const std::string& origin, const std::string& payload) {
    engine::binding_call_t call;
    call.browser = browser;
    call.frame = frame;
    call.origin = origin;
    call.payload = payload;
    return call;
}

class event_handler_test : public testing::Test {
protected:
    // Every test starts with DevTools keys off and pop-ups off; tests that need other values call
    // configure again before building a handler.
    event_handler_test() { configure("[web]\ndebug=off\nwnd_pop=off\n"); }

    // The handler reads config/config.ini from the executable folder. It reads [web] debug when
    // the handler is made and wnd_pop at each pop-up request, so rewriting the file changes only
    // what is read after the rewrite.
    void configure(const std::string& ini) {
        dir.write("config/config.ini", ini);
        tovik::set_exe_dir(dir.path());
    }

    // A fresh handler, reading [web] debug now.
    event_handler_t& make_handler() {
        // Each callable turns its arguments into one string pushed onto a vector, so tests compare
        // plain text. load_error drops its third argument, and window_operation's answer is never
        // looked at.
        event_handler_t::callables_t callables;
        callables.log = [this](const std::string& line) { log.push_back(line); };
        callables.load_end = [this](const std::string& url) { load_ends.push_back(url); };
        callables.load_error = [this](int code, const std::string& name, const std::string&,
                                      const std::string& url) {
            load_errors.push_back(std::to_string(code) + "|" + name + "|" + url);
        };
        callables.window_operation = [this](tovik::browser::window_handle_t window,
                                            const std::string& name, const std::string& params) {
            window_operations.push_back(std::to_string(window) + "|" + name + "|" + params);
            return std::string("ignored");
        };
        callables.forward_key = [this](tovik::browser::window_handle_t window,
                                       const engine::key_event_t& key) {
            forwarded.push_back(std::to_string(window) + "|" + key.key);
        };
        callables.open_devtools = [this](engine::browser_id_t browser) {
            devtools.push_back(browser);
        };
        callables.documents_folder = [this] { return documents; };
        callables.app_log = [this](logger::level_t level, const std::string& line) {
            app_log.push_back(std::to_string(static_cast<int>(level)) + "|" + line);
        };
        commands.add("echo", [](const std::string& params) { return "echo:" + params; });
        // emplace destroys any earlier handler first. handler is declared after engine and
        // commands, so it is also destroyed before them.
        handler.emplace(engine, commands, callables);
        handler->set_trusted_origins(tovik::browser::trusted_origins_t({trusted}));
        return *handler;
    }

    // A browser created through the handler and reported by the engine, under that name.
    engine::browser_id_t named_browser(const std::string& name,
                                       tovik::browser::window_handle_t window) {
        // The engine creates the browser inside the handler's call, and the namer gives it its
        // name; on_after_created then reports it. In the fake engine its main frame is browser *
        // 100.
        const auto browser =
            handler->create_browser([&] { return engine.create_browser("about:blank", 1, 1); },
                                    [name](engine::browser_id_t) { return name; }, window);
        handler->on_after_created(browser);
        return browser;
    }

    testing_support::temp_dir_t dir;
    testing_support::fake_engine_t engine;
    tovik::command_registry_t commands;
    std::optional<event_handler_t> handler;
    std::string documents = "/home/user/Documents";
    std::vector<std::string> log, app_log, load_ends, load_errors, window_operations, forwarded;
    std::vector<engine::browser_id_t> devtools;
};

TEST_F(event_handler_test, browsers_get_the_names_asked_for_whatever_order_they_are_reported) {
    auto& handler = make_handler();
    // Both browsers are created before either is reported, and the reports come in reverse order;
    // each must still get the name given at its own creation.
    const auto first = handler.create_browser([&] { return engine.create_browser("a", 1, 1); },
                                              [](auto) { return std::string("first"); }, 7);
    const auto second = handler.create_browser([&] { return engine.create_browser("b", 1, 1); },
                                               [](auto) { return std::string("second"); }, 8);
    handler.on_after_created(second);
    handler.on_after_created(first);
    EXPECT_EQ(handler.registry().find("first"), first);
    EXPECT_EQ(handler.registry().find("second"), second);
    EXPECT_EQ(handler.host_window(second), 8u);

    // A browser nobody asked for (a pop-up) is reported and has an empty name.
    const auto stray = engine.create_browser("c", 1, 1);
    // A browser that no create_browser call made is still registered, under the empty name, and a
    // line is logged.
    handler.on_after_created(stray);
    EXPECT_EQ(log.back(), "未找到browser");
    EXPECT_EQ(handler.registry().find(""), stray);

    // After close the name is gone: find answers 0 for an unknown name, and the other browser
    // keeps its entry.
    handler.on_before_close(first);
    EXPECT_EQ(handler.registry().find("first"), 0);
    EXPECT_EQ(handler.registry().name_of(second), "second");
}

TEST_F(event_handler_test, a_call_takes_its_first_three_text_arguments_in_place) {
    struct case_t {
        std::string arguments;  // the script's argument list as JSON
        std::string script;     // what runs in the calling frame; empty when nothing does
        std::string report;     // the call's report line, empty when there is none
    };
    // Only text arguments count, and only the first three: null becomes an empty text and "extra"
    // is ignored. When the first argument is not text, the command name is empty, so nothing runs
    // and nothing is reported.
    const std::vector<case_t> cases{
        {R"(["echo","hello","cb"])", "cb('echo:hello')",
         "ExcuteCpp:cpp_func_name[echo]param_from_js[hello]js_call_back_func[cb]"
         "call_back_param[echo:hello]"},
        // No callback: the command runs, its answer is dropped.
        {R"(["echo"])", "",
         "ExcuteCpp:cpp_func_name[echo]param_from_js[]js_call_back_func[]call_back_param[echo:]"},
        {R"(["echo",null,"cb","extra"])", "cb('echo:')",
         "ExcuteCpp:cpp_func_name[echo]param_from_js[]js_call_back_func[cb]call_back_param[echo:]"},
        // Numbers are no texts: no command has an empty name.
        {R"([1,2,3])", "", ""},
    };
    for (const auto& c : cases) {
        // A fresh engine resets the browser ids, so every case gets browser 1 with main frame 100
        // and an empty script list.
        engine = testing_support::fake_engine_t();
        log.clear();
        auto& handler = make_handler();
        const auto browser = named_browser("main", 42);
        handler.on_binding_called(binding_call(browser, browser * 100, trusted,
                                               R"({"f":"ExcuteCpp","a":)" + c.arguments + "}"));
        // The command only runs inside a posted task, so the answer appears after run_posted.
        engine.run_posted();
        EXPECT_EQ(engine.scripts.empty() ? "" : engine.scripts[0].second, c.script) << c.arguments;
        EXPECT_EQ(log.empty() ? "" : log.back(), c.report) << c.arguments;
    }
}

TEST_F(event_handler_test, a_call_runs_later_on_the_ui_thread_and_answers_in_its_frame) {
    auto& handler = make_handler();
    const auto browser = named_browser("main", 42);
    // From a sub-frame whose identifier needs all 64 bits.
    const engine::frame_id_t sub_frame = 0x7'0000'0000LL + 1;
    engine.frames[sub_frame] = browser;
    handler.on_binding_called(
        binding_call(browser, sub_frame, trusted, R"({"f":"ExcuteCpp","a":["echo","p'1","cb"]})"));
    EXPECT_TRUE(engine.scripts.empty()) << "the command waits for the UI thread's turn";
    ASSERT_EQ(engine.posted.size(), 1u);
    engine.run_posted();
    ASSERT_EQ(engine.scripts.size(), 1u);
    EXPECT_EQ(engine.scripts[0].first, sub_frame);
    EXPECT_EQ(engine.scripts[0].second, "cb('echo:p'1')");

    // UIInt goes to the window operations at once, with the browser's window and name; only
    // a text argument is carried.
    handler.on_binding_called(
        binding_call(browser, browser * 100, trusted, R"({"f":"UIInt","a":["{}"]})"));
    handler.on_binding_called(
        binding_call(browser, browser * 100, trusted, R"({"f":"UIInt","a":[5]})"));
    EXPECT_TRUE(engine.posted.empty());
    EXPECT_EQ(window_operations, (std::vector<std::string>{"42|main|{}", "42|main|"}));

    // Payloads that are not calls do nothing.
    for (const auto* payload :
         {"not json", R"({"f":"ExcuteCpp","a":"x"})", R"({"f":"Other","a":[]})"}) {
        handler.on_binding_called(binding_call(browser, browser * 100, trusted, payload));
    }
    EXPECT_TRUE(engine.posted.empty());
    EXPECT_EQ(window_operations.size(), 2u);

    // The calling frame left before the answer: the answer is dropped.
    handler.on_binding_called(binding_call(browser, browser * 100 + 1, trusted,
                                           R"({"f":"ExcuteCpp","a":["echo","","cb"]})"));
    // Erasing the browser from alive makes the fake engine resolve its frames to 0. The posted
    // task still runs, but run_script refuses, so no second script is recorded.
    engine.alive.erase(browser);
    engine.run_posted();
    EXPECT_EQ(engine.scripts.size(), 1u);

    // A browser on its way out has nobody to answer: nothing runs.
    handler.on_binding_called(
        binding_call(browser, browser * 100, trusted, R"({"f":"ExcuteCpp","a":["echo","","cb"]})"));
    EXPECT_TRUE(engine.posted.empty());
}

TEST_F(event_handler_test, calls_from_documents_of_other_origins_are_refused_and_logged) {
    auto& handler = make_handler();
    const auto browser = named_browser("main", 42);
    // The refusal line quotes the frame's URL as the engine reports it, not the claimed origin.
    engine.urls[browser * 100 + 1] = "http://evil.test/frame.html";
    for (const auto* origin :
         {"http://evil.test", "null", "", "http://127.0.0.1:9981", "https://127.0.0.1:9980"}) {
        app_log.clear();
        handler.on_binding_called(binding_call(browser, browser * 100 + 1, origin,
                                               R"({"f":"ExcuteCpp","a":["echo","","cb"]})"));
        handler.on_binding_called(
            binding_call(browser, browser * 100 + 1, origin, R"({"f":"UIInt","a":["{}"]})"));
        EXPECT_TRUE(engine.posted.empty()) << origin;
        EXPECT_TRUE(window_operations.empty()) << origin;
        // One app_log line per refused call: one for ExcuteCpp and one for UIInt.
        ASSERT_EQ(app_log.size(), 2u) << origin;
        EXPECT_EQ(app_log[0], "4|page call refused: untrusted origin [origin=" +
                                  std::string(origin) + "] [url=http://evil.test/frame.html]");
    }
}

TEST_F(event_handler_test, calls_from_trusted_documents_inside_untrusted_frames_are_refused) {
    auto& handler = make_handler();
    const auto browser = named_browser("main", 42);
    // The calling document has the trusted origin; only the frames above it vary.
    engine.urls[browser * 100 + 1] = "http://127.0.0.1:9980/framed.html";
    struct case_t {
        std::vector<std::string> above;
        bool runs;
        std::string named;  // the origin the refusal's log line names
    };
    // Every origin above must be trusted. The refusal names the first untrusted one met in list
    // order, so {trusted, 9981, trusted} names 9981, and an empty entry is named as empty.
    const std::vector<case_t> cases{
        {{}, true, ""},
        {{trusted, trusted}, true, ""},
        {{"http://evil.test"}, false, "http://evil.test"},
        {{trusted, "http://127.0.0.1:9981", trusted}, false, "http://127.0.0.1:9981"},
        {{trusted, ""}, false, ""},
    };
    for (const auto& c : cases) {
        app_log.clear();
        // Tasks are never run in this loop, so they are cleared to count each case's task alone.
        engine.posted.clear();
        auto call = binding_call(browser, browser * 100 + 1, trusted,
                                 R"({"f":"ExcuteCpp","a":["echo","","cb"]})");
        call.origins_above = c.above;
        handler.on_binding_called(call);
        EXPECT_EQ(engine.posted.size(), c.runs ? 1u : 0u) << testing::PrintToString(c.above);
        const std::vector<std::string> refusal{
            "4|page call refused: untrusted origin [origin=" + c.named +
            "] [url=http://127.0.0.1:9980/framed.html]"};
        EXPECT_EQ(app_log, c.runs ? std::vector<std::string>{} : refusal)
            << testing::PrintToString(c.above);
    }
}

TEST_F(event_handler_test, a_lone_surrogate_in_an_argument_answers_the_callback_with_an_error) {
    auto& handler = make_handler();
    const auto browser = named_browser("main", 42);
    bool ran = false;
    commands.add("probe", [&](const std::string&) {
        ran = true;
        return std::string("ran");
    });
    // The ExcuteCpp call gets a JSON error in its callback instead of running the command. The
    // UIInt call with a lone surrogate never reaches the window operations.
    handler.on_binding_called(binding_call(browser, browser * 100, trusted,
                                           R"({"f":"ExcuteCpp","a":["probe","a\ud800b","cb"]})"));
    handler.on_binding_called(
        binding_call(browser, browser * 100, trusted, R"({"f":"UIInt","a":["\udc00"]})"));
    EXPECT_TRUE(window_operations.empty());
    engine.run_posted();
    EXPECT_FALSE(ran);
    ASSERT_EQ(engine.scripts.size(), 1u);
    EXPECT_EQ(engine.scripts[0].second,
              R"(cb('{"code":-1,"data":"","msg":"ExcuteCpp: an argument holds a lone UTF-16 )"
              R"(surrogate"}'))");
    // One app_log line for each of the two refused calls.
    EXPECT_EQ(app_log.size(), 2u);
    // A pair of surrogates is one character: the call runs.
    handler.on_binding_called(binding_call(
        browser, browser * 100, trusted, R"({"f":"ExcuteCpp","a":["probe","\ud83d\ude00","cb"]})"));
    engine.run_posted();
    EXPECT_TRUE(ran);
}

TEST_F(event_handler_test, answers_and_pushes_reach_trusted_documents_only) {
    auto& handler = make_handler();
    const auto browser = named_browser("main", 42);
    // The call was made by a trusted document; its frame has since gone elsewhere.
    handler.on_binding_called(
        binding_call(browser, browser * 100, trusted, R"({"f":"ExcuteCpp","a":["echo","","cb"]})"));
    // The frame turns untrusted between the call and its answer. Answers go through
    // run_trusted_script, so the posted answer is dropped, and so is a push to the main frame by
    // name.
    engine.untrusted_frames.insert(browser * 100);
    engine.run_posted();
    EXPECT_TRUE(engine.scripts.empty());
    EXPECT_FALSE(handler.browser_host().run_in_main_frame("main", "AppCallback('x')"));
    engine.untrusted_frames.clear();
    EXPECT_TRUE(handler.browser_host().run_in_main_frame("main", "AppCallback('x')"));
    EXPECT_EQ(engine.scripts.size(), 1u);
}

TEST_F(event_handler_test, f5_and_f12_are_consumed_other_keys_go_on) {
    struct case_t {
        std::string ini;
        bool reload_on_f5;
        int key_code;
        engine::key_event_t::type_t type;
        bool consumed;
        std::size_t reloads;
        std::size_t dev_tools;
        std::size_t forwarded;
    };
    using type = engine::key_event_t::type_t;
    // F5 on raw key down is always consumed and reloads only when reload_on_f5 is set. F12 opens
    // DevTools only under debug=on. F12 as key_down is consumed without effect. Other keys, and F5
    // on key up, go on to forward_key.
    const std::vector<case_t> cases{
        {"[web]\ndebug=off\n", true, tovik::browser::vk_f5, type::raw_key_down, true, 1, 0, 0},
        {"[web]\ndebug=off\n", false, tovik::browser::vk_f5, type::raw_key_down, true, 0, 0, 0},
        {"[web]\ndebug=on\n", false, tovik::browser::vk_f12, type::raw_key_down, true, 0, 1, 0},
        {"[web]\ndebug=off\n", false, tovik::browser::vk_f12, type::key_down, true, 0, 0, 0},
        {"[web]\ndebug=off\n", true, 'A', type::raw_key_down, false, 0, 0, 1},
        {"[web]\ndebug=off\n", true, tovik::browser::vk_f5, type::key_up, false, 0, 0, 1},
    };
    for (const auto& c : cases) {
        // The ini is written before make_handler because the handler reads debug when it is made.
        configure(c.ini);
        engine = testing_support::fake_engine_t();
        forwarded.clear();
        devtools.clear();
        auto& handler = make_handler();
        const auto browser = named_browser("main", 9);
        handler.set_reload_on_f5(c.reload_on_f5);
        engine::key_event_t key;
        key.type = c.type;
        key.windows_key_code = c.key_code;
        key.key = "k";
        const std::string label = c.ini + std::to_string(c.key_code);
        EXPECT_EQ(handler.on_pre_key_event(browser, key), c.consumed) << label;
        EXPECT_EQ(engine.reloads.size(), c.reloads) << label;
        EXPECT_EQ(devtools, std::vector<engine::browser_id_t>(c.dev_tools, browser)) << label;
        EXPECT_EQ(forwarded.size(), c.forwarded) << label;
        if (c.forwarded > 0) {
            // The forwarded line holds the browser's host window 9 and the key's text.
            EXPECT_EQ(forwarded[0], "9|k");
        }
    }
}

TEST_F(event_handler_test, only_status_200_is_a_load_end_and_every_load_is_logged) {
    auto& handler = make_handler();
    const std::string page = "data:text/html," + std::string(300, 'x');
    // Fields in order: browser, frame, main-frame flag, URL and status. The 200 from a sub-frame
    // also counts, so status alone decides; the 404 and the status 0 only log.
    handler.on_load_end({1, 100, true, "http://h/ok", 200});
    handler.on_load_end({1, 100, true, "http://h/missing", 404});
    handler.on_load_end({1, 101, false, "http://h/frame", 200});
    handler.on_load_end({1, 100, true, page, 0});
    EXPECT_EQ(load_ends, (std::vector<std::string>{"http://h/ok", "http://h/frame"}));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], "load end[url=http://h/missing]\r\n");
    // Logged URLs are cut to 260 characters: the 315-character data URL (15 + 300) keeps its first
    // 260.
    EXPECT_EQ(log[3], "load end[url=" + page.substr(0, 260) + "]\r\n");
}

TEST_F(event_handler_test, load_errors_of_main_frames_reach_the_callback_unless_aborted) {
    auto& handler = make_handler();
    const auto browser = named_browser("main", 0);
    // Only main-frame errors other than -3 reach load_error, with the browser's name. The aborted
    // main-frame error and the sub-frame error only log.
    handler.on_load_error({browser, 100, true, -3, "net::ERR_ABORTED", "http://h/a"});
    handler.on_load_error({browser, 101, false, -102, "net::ERR_CONNECTION_REFUSED", "http://h/f"});
    handler.on_load_error({browser, 100, true, -102, "net::ERR_CONNECTION_REFUSED", "http://h/m"});
    EXPECT_EQ(load_errors, std::vector<std::string>{"-102|main|http://h/m"});
    // Each of the three errors logs one line, so the aborted one is third from the end.
    EXPECT_EQ(log[log.size() - 3], "load error happen!~ [err_code=-3] [url=http://h/a]");
    EXPECT_EQ(log.back(), "load error happen!~ [err_code=-102] [url=http://h/m]");
}

TEST_F(event_handler_test, pop_ups_follow_the_setting_read_at_each_request) {
    auto& handler = make_handler();
    // The answer is read from the config at each request: off keeps the pop-up in its frame, and
    // after rewriting to on the same request gets a window.
    EXPECT_TRUE(handler.on_before_popup({1, 100, "http://h/p"})) << "off: the frame loads it";
    configure("[web]\nwnd_pop=on\n");
    EXPECT_FALSE(handler.on_before_popup({1, 100, "http://h/p"})) << "on: a window of its own";
}

TEST_F(event_handler_test, downloads_go_into_documents_under_their_own_name) {
    auto& handler = make_handler();
    struct case_t {
        std::string folder;
        std::string suggested;
        std::string path;
    };
    const std::vector<case_t> cases{
        {"/home/user/Documents", "report.pdf", "/home/user/Documents/report.pdf"},
        {"/home/user/Documents", "../../etc/passwd", "/home/user/Documents/passwd"},
        {"/home/user/Documents", "..", ""},
        {"", "report.pdf", ""},  // no folder: the download is cancelled
    };
    for (const auto& c : cases) {
        documents = c.folder;
        EXPECT_EQ(handler.on_before_download({1, "http://h/f", c.suggested}), c.path)
            << c.suggested;
    }
    handler.on_download_complete(1, "/home/user/Documents/report.pdf");
    EXPECT_EQ(log.back(), "File \"/home/user/Documents/report.pdf\" downloaded successfully.");
}

TEST(read_bridge_payload, takes_either_function_and_its_first_three_text_arguments) {
    // Non-text arguments become empty texts, and only the first three are kept.
    const auto call =
        tovik::browser::read_bridge_payload(R"({"f":"UIInt","a":[1,"b",null,"c","d"]})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->function, "UIInt");
    EXPECT_EQ(call->arguments, (std::array<std::string, 3>{"", "b", ""}));
    EXPECT_FALSE(call->lone_surrogate);
    // A lone surrogate is not refused here: the text is replaced and the flag is set, so the
    // caller decides what to do.
    const auto mended = tovik::browser::read_bridge_payload(R"({"f":"ExcuteCpp","a":["\ud800"]})");
    ASSERT_TRUE(mended);
    EXPECT_TRUE(mended->lone_surrogate);
    EXPECT_EQ(mended->arguments[0], "\xef\xbf\xbd");
    // Each of these yields no call: an empty text, an array, a non-text f, a missing a, an object
    // a, or an unknown function.
    for (const auto* payload : {"", "[]", R"({"f":1,"a":[]})", R"({"f":"x"})",
                                "{\"f\":\"ExcuteCpp\",\"a\":{}}", R"({"f":"Other","a":[]})"}) {
        EXPECT_FALSE(tovik::browser::read_bridge_payload(payload)) << payload;
    }
}

}  // namespace
