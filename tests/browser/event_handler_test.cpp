// The browser host's handlers over an engine that records: naming, script calls, keys, loads,
// pop-ups and downloads.
#include "client/browser/event_handler.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/browser/bridge_script.hpp"
#include "client/browser/js_handler.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/json_text.hpp"
#include "tests/browser/fake_engine.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using tovik::browser::event_handler_t;
using tovik::browser::process_message_t;

class event_handler_test : public testing::Test {
protected:
    event_handler_test() { configure("[web]\ndebug=off\nwnd_pop=off\n"); }

    void configure(const std::string& ini) {
        dir.write("config/config.ini", ini);
        tovik::set_exe_dir(dir.path());
    }

    // A fresh handler, reading [web] debug now.
    event_handler_t& make_handler() {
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
        callables.documents_folder = [this] { return documents; };
        commands.add("echo", [](const std::string& params) { return "echo:" + params; });
        handler.emplace(engine, commands, callables);
        return *handler;
    }

    // A browser created through the handler and reported by the engine, under that name.
    engine::browser_id_t named_browser(const std::string& name,
                                       tovik::browser::window_handle_t window) {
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
    std::vector<std::string> log, load_ends, load_errors, window_operations, forwarded;
};

TEST_F(event_handler_test, browsers_get_the_names_asked_for_whatever_order_they_are_reported) {
    auto& handler = make_handler();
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
    handler.on_after_created(stray);
    EXPECT_EQ(log.back(), "未找到browser");
    EXPECT_EQ(handler.registry().find(""), stray);

    handler.on_before_close(first);
    EXPECT_EQ(handler.registry().find("first"), 0);
    EXPECT_EQ(handler.registry().name_of(second), "second");
}

TEST_F(event_handler_test, script_calls_become_messages_with_string_arguments_only) {
    struct case_t {
        std::string function;
        std::string arguments;  // the script's argument list as JSON
        bool handled;
        std::vector<std::string> positions;  // 2 onwards; "-" is unset
    };
    const std::vector<case_t> cases{
        {"ExcuteCpp", R"(["write_log","hello","cb"])", true, {"write_log", "hello", "cb"}},
        {"ExcuteCpp", R"(["write_log"])", true, {"write_log"}},
        {"ExcuteCpp", R"([1,2,3])", true, {}},
        {"ExcuteCpp", R"(["a",null,"cb","extra"])", true, {"a", "-", "cb"}},
        {"UIInt", R"(["{\"k\":1}"])", true, {"UIInt", "{\"k\":1}"}},
        {"UIInt", R"([5])", true, {"UIInt"}},
        {"UIInt", R"([])", true, {"UIInt"}},
        {"Other", R"(["x"])", false, {}},
    };
    for (const auto& c : cases) {
        Json::Value arguments;
        ASSERT_TRUE(tovik::parse_json(c.arguments, arguments));
        std::vector<process_message_t> sent;
        const tovik::browser::js_handler_t js(
            0x1'0000'0005LL, 3, [](std::int32_t browser) { return browser == 3; },
            [&](std::int32_t, const process_message_t& message) { sent.push_back(message); });
        EXPECT_EQ(js.execute(c.function, arguments), c.handled) << c.function << c.arguments;
        if (!c.handled) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        const auto& message = sent[0];
        EXPECT_EQ(message.name, "js_call_cpp_msg");
        EXPECT_EQ(message.int_at(0), 3);
        EXPECT_EQ(message.int_at(1), 5) << "the frame travels as its low 32 bits";
        std::vector<std::string> positions;
        for (std::size_t i = 2; i < message.arguments.size(); ++i) {
            positions.push_back(message.arguments[i].isNull() ? "-"
                                                              : message.arguments[i].asString());
        }
        EXPECT_EQ(positions, c.positions) << c.function << c.arguments;
    }
    // Once the browser is gone nothing is sent.
    bool sent = false;
    const tovik::browser::js_handler_t gone(
        1, 4, [](std::int32_t) { return false; },
        [&](std::int32_t, const process_message_t&) { sent = true; });
    EXPECT_FALSE(gone.execute("ExcuteCpp", Json::Value(Json::arrayValue)));
    EXPECT_FALSE(sent);
}

TEST_F(event_handler_test, a_call_runs_later_on_the_ui_thread_and_answers_in_its_frame) {
    auto& handler = make_handler();
    const auto browser = named_browser("main", 42);
    // From the sub-frame, through the binding the page calls.
    handler.on_binding_called(
        {browser, browser * 100 + 1, R"({"f":"ExcuteCpp","a":["echo","p'1","cb"]})"});
    EXPECT_TRUE(engine.scripts.empty()) << "the command waits for the UI thread's turn";
    ASSERT_EQ(engine.posted.size(), 1u);
    engine.run_posted();
    ASSERT_EQ(engine.scripts.size(), 1u);
    EXPECT_EQ(engine.scripts[0].first, browser * 100 + 1);
    EXPECT_EQ(engine.scripts[0].second, "cb('echo:p'1')");
    EXPECT_EQ(log.back(),
              "ExcuteCpp:cpp_func_name[echo]param_from_js[p'1]js_call_back_func[cb]"
              "call_back_param[echo:p'1]");

    // UIInt goes to the window operations at once, with the browser's window and name.
    handler.on_binding_called({browser, browser * 100, R"({"f":"UIInt","a":["{}"]})"});
    EXPECT_TRUE(engine.posted.empty());
    EXPECT_EQ(window_operations, std::vector<std::string>{"42|main|{}"});

    // Payloads that are not calls, and messages of other names, do nothing.
    handler.on_binding_called({browser, browser * 100, "not json"});
    handler.on_binding_called({browser, browser * 100, R"({"f":"ExcuteCpp","a":"x"})"});
    EXPECT_TRUE(engine.posted.empty());
    EXPECT_FALSE(handler.on_process_message_received(browser, {"other", {}}));

    // The calling frame left before the answer: the answer is dropped.
    handler.on_binding_called(
        {browser, browser * 100 + 1, R"({"f":"ExcuteCpp","a":["echo","","cb"]})"});
    engine.alive.erase(browser);
    engine.run_posted();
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
    const std::vector<case_t> cases{
        {"[web]\ndebug=off\n", true, tovik::browser::vk_f5, type::raw_key_down, true, 1, 0, 0},
        {"[web]\ndebug=off\n", false, tovik::browser::vk_f5, type::raw_key_down, true, 0, 0, 0},
        {"[web]\ndebug=on\n", false, tovik::browser::vk_f12, type::raw_key_down, true, 0, 1, 0},
        {"[web]\ndebug=off\n", false, tovik::browser::vk_f12, type::key_down, true, 0, 0, 0},
        {"[web]\ndebug=off\n", true, 'A', type::raw_key_down, false, 0, 0, 1},
        {"[web]\ndebug=off\n", true, tovik::browser::vk_f5, type::key_up, false, 0, 0, 1},
    };
    for (const auto& c : cases) {
        configure(c.ini);
        engine = testing_support::fake_engine_t();
        forwarded.clear();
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
        EXPECT_EQ(engine.created_urls.size() - 1, c.dev_tools) << label;
        EXPECT_EQ(forwarded.size(), c.forwarded) << label;
        if (c.forwarded > 0) {
            EXPECT_EQ(forwarded[0], "9|k");
        }
    }
}

TEST_F(event_handler_test, only_status_200_is_a_load_end_and_every_load_is_logged) {
    auto& handler = make_handler();
    const std::string page = "data:text/html," + std::string(300, 'x');
    handler.on_load_end({1, 100, true, "http://h/ok", 200});
    handler.on_load_end({1, 100, true, "http://h/missing", 404});
    handler.on_load_end({1, 101, false, "http://h/frame", 200});
    handler.on_load_end({1, 100, true, page, 0});
    EXPECT_EQ(load_ends, (std::vector<std::string>{"http://h/ok", "http://h/frame"}));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], "load end[url=http://h/missing]\r\n");
    EXPECT_EQ(log[3], "load end[url=" + page.substr(0, 260) + "]\r\n");
}

TEST_F(event_handler_test, load_errors_of_main_frames_reach_the_callback_unless_aborted) {
    auto& handler = make_handler();
    const auto browser = named_browser("main", 0);
    handler.on_load_error({browser, 100, true, -3, "net::ERR_ABORTED", "http://h/a"});
    handler.on_load_error({browser, 101, false, -102, "net::ERR_CONNECTION_REFUSED", "http://h/f"});
    handler.on_load_error({browser, 100, true, -102, "net::ERR_CONNECTION_REFUSED", "http://h/m"});
    EXPECT_EQ(load_errors, std::vector<std::string>{"-102|main|http://h/m"});
    EXPECT_EQ(log[log.size() - 3], "load error happen!~ [err_code=-3] [url=http://h/a]");
    EXPECT_EQ(log.back(), "load error happen!~ [err_code=-102] [url=http://h/m]");
}

TEST_F(event_handler_test, pop_ups_follow_the_setting_read_at_each_request) {
    auto& handler = make_handler();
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

TEST(read_bridge_payload, takes_a_function_name_and_an_argument_list_only) {
    std::string function;
    Json::Value arguments;
    EXPECT_TRUE(
        tovik::browser::read_bridge_payload(R"({"f":"UIInt","a":[1]})", function, arguments));
    EXPECT_EQ(function, "UIInt");
    EXPECT_EQ(arguments.size(), 1u);
    for (const auto* payload :
         {"", "[]", R"({"f":1,"a":[]})", R"({"f":"x"})", "{\"f\":\"x\",\"a\":{}}"}) {
        EXPECT_FALSE(tovik::browser::read_bridge_payload(payload, function, arguments)) << payload;
    }
}

}  // namespace
