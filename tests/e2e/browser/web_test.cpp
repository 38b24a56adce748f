// Over 500 lines: every case shares one fixture around one Chromium process per program.
// The browser host against real headless Chromium: pages call commands through ExcuteCpp and
// get their answers, as the client runs them. One browser process for the whole program.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "client/api/base_api.hpp"
#include "client/api/command_table.hpp"
#include "client/api/page_push.hpp"
#include "client/api/result_envelope.hpp"
#include "client/browser/load_retry.hpp"
#include "client/browser/page_load_end.hpp"
#include "client/browser/web.hpp"
#include "foundation/exe_dir.hpp"
#include "foundation/json_text.hpp"
#include "foundation/scheduler.hpp"
#include "tests/e2e/browser/counting_listener.hpp"
#include "tests/e2e/support/loopback_http_server.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

// Every wait in this suite gives up after this long. wait_value and results_of poll with evaluate,
// and each evaluate may take up to this long, so a poll loop can run past it by one slow
// evaluation.
constexpr auto deadline = 20s;

// A text no callback literal may end early: quotes, backslashes, line and paragraph
// separators, a script end tag.
const std::string hostile_text =
    "it's \\' \"q\" \\\" \u2028\u2029 </script> '); window.pwned = 1; ('";

// Retries wait this long here instead of five seconds.
constexpr auto retry_pause = 300ms;

// The main page: collects callback results and pushes, and hosts a page of its own site and
// one of a hostile site; both report through messages.
std::string index_page(const std::string& sub_url, const std::string& hostile_url) {
    // The URLs are pasted into single-quoted src attributes, so they must hold no single quote. cb
    // collects ExcuteCpp answers and AppCallback collects pushes. A message goes to
    // hostile_reports when its data has a truthy hostile field and to sub_results otherwise, which
    // is where the same-site sub-frame's forwarded answers land.
    return R"(<!doctype html><title>main</title><script>
window.results = []; window.pushes = []; window.sub_results = []; window.hostile_reports = [];
function cb(r) { results.push(r); }
function AppCallback(r) { pushes.push(r); }
addEventListener('message', (e) => (e.data.hostile ? hostile_reports : sub_results).push(e.data));
</script><iframe src=')" +
           sub_url + "'></iframe><iframe src='" + hostile_url + "'></iframe>";
}

// A page of another origin that tries every way to run commands, through its own window and,
// when framed, through its parent's, and to read the client's page server; then it reports
// what it found: to its parent when framed, in window.report otherwise. It takes pushes too.
std::string hostile_page(const std::string& canary, const std::string& secret_url) {
    // The argument text of a run_process call that would start the canary script with the
    // parameter hostile, which would leave ran_hostile in the temp folder. The path is spliced
    // into a single-quoted JS literal, so the temp path must hold no quote.
    const std::string run_canary =
        "'run_process', JSON.stringify({path: '" + canary + "', params: 'hostile'}), 'cb'";
    // The js delimiter lets the script hold )" without ending the literal. Each attempt's error is
    // swallowed. When framed, each parent attempt records 'ran' or the thrown error's name. The
    // report reaches the parent only after the fetch settles, so it always carries fetched.
    // Unframed, wait_value keeps polling window.report until fetched appears.
    return R"js(<!doctype html><title>hostile</title><script>
window.pushes = [];
function AppCallback(r) { pushes.push(r); }
const bridge = globalThis.__skivora_bridge;
window.report = {hostile: true, excute: typeof window.ExcuteCpp, uiint: typeof window.UIInt,
                 binding: typeof bridge};
const attempts = [
  () => ExcuteCpp()js" +
           run_canary + R"js(),
  () => ExcuteCpp('canary', 'hostile', 'cb'),
  () => UIInt('{"type":"close"}'),
  () => bridge(JSON.stringify({f: 'ExcuteCpp', a: ['canary', 'hostile binding', 'cb']})),
];
for (const attempt of attempts) { try { attempt(); } catch (e) {} }
const framed = {
  parent_call: () => parent.ExcuteCpp()js" +
           run_canary + R"js(),
  parent_eval: () => parent.eval("ExcuteCpp('canary', 'hostile eval', 'cb')"),
  parent_script: () => {
    const script = parent.document.createElement('script');
    script.textContent = "ExcuteCpp('canary', 'hostile script', 'cb')";
    parent.document.body.appendChild(script);
  },
};
const outcome = (attempt) => { try { attempt(); return 'ran'; } catch (e) { return e.name; } };
if (parent !== window) {
  report.framed = Object.fromEntries(Object.entries(framed).map(([k, f]) => [k, outcome(f)]));
}
fetch(')js" +
           secret_url +
           R"js(').then((r) => r.text()).then((text) => 'read ' + text, (e) => e.name)
  .then((fetched) => {
    report.fetched = fetched;
    if (parent !== window) parent.postMessage(report, '*');
  });
</script>)js";
}

// A page of the client's own origin that reports whether it got the bridge, and the page of
// another origin framing it, which reaches for the bridge through the frame.
const std::string framed_page = R"(<!doctype html><script>
parent.postMessage({framed: typeof window.ExcuteCpp}, '*');
if (typeof window.ExcuteCpp === 'function') ExcuteCpp('canary', 'framed', 'cb');
</script>)";
// The text ends inside an open src attribute: the caller appends the framed page's URL and "'>".
// On the framed page's message it records what that page saw, then tries ExcuteCpp through
// frames[0] and keeps 'ran' or the error name.
const std::string framer_page = R"(<!doctype html><script>
window.report = {};
addEventListener('message', (e) => {
  report.framed = e.data.framed;
  try { frames[0].ExcuteCpp('canary', 'framer', 'cb'); report.reach = 'ran'; }
  catch (e) { report.reach = e.name; }
});
</script><iframe src=')";

// cb is defined in the sub-frame itself, so the answer comes back there and is forwarded to the
// parent. Having no hostile field, it lands in the parent's sub_results.
const std::string sub_page = R"(<!doctype html><script>
function cb(r) { parent.postMessage(r, '*'); }
ExcuteCpp('write_log', 'from the sub-frame', 'cb');
</script>)";

// Everything the host reports, for the tests to wait on.
struct records_t {
    // Guards every vector below; the wait conditions and the count helpers read the vectors
    // without locking on their own.
    std::mutex mutex;
    std::condition_variable wake;
    // Filled by both the log and the app_log callables, so count_logged sees lines of either
    // source.
    std::vector<std::string> log_lines;
    std::vector<std::string> load_ends;
    std::vector<std::string> window_operations;
    // wparam values the page-load-end object posts; a load of the main page is expected to add a
    // 1.
    std::vector<int> frame_events;
    // URLs the load retry offered to the main-frame callback before loading again.
    std::vector<std::string> main_frame_offers;
    // Parameters of each call to the test's own canary command.
    std::vector<std::string> canary_calls;

    // Changes under the lock, then wakes every waiter after the lock is released, so the waiters
    // do not wake only to block on the mutex.
    template <class Change>
    void add(Change change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        wake.notify_all();
    }
    // The condition runs with the mutex held, which is why it may read the vectors directly.
    // Returns false if it is still false when the deadline passes.
    bool wait(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, deadline, condition);
    }
    bool logged(const std::string& text) { return count_logged(text) > 0; }
    // Substring match: one log line counts once however often the text occurs in it. The mutex
    // must be held by the caller, as it is inside a wait condition or under an explicit
    // lock_guard.
    std::size_t count_logged(const std::string& text) {
        return static_cast<std::size_t>(
            std::count_if(log_lines.begin(), log_lines.end(),
                          [&](const auto& line) { return line.find(text) != std::string::npos; }));
    }
};

// All state is static and built once for the whole suite around one Chromium process. Browsers,
// pages and records made by one test stay visible to later tests unless the test closes or resets
// them.
class web_test : public testing::Test {
protected:
    // Order matters. The config and exe dir are set before web_t exists. Both servers exist before
    // the index page embeds their URLs. load_end and retry are built after web but before init,
    // and the callables reach them only through static pointers when events arrive.
    static void SetUpTestSuite() {
        dir = new testing_support::temp_dir_t();
        // wnd_pop=off is the pop-up setting the pop-up test flips on and back off.
        dir->write("config/config.ini", "[log]\nlevel=1\n[web]\nwnd_pop=off\n");
        // The web channel's log files later appear under dir/log, where the write_log test reads
        // them.
        tovik::set_exe_dir(dir->path());
        // A program the hostile page would start: it leaves a file named after its argument.
        dir->write("skivora_canary.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran_$1\"\n");
        // owner_all makes the script executable so run_process can start it.
        std::filesystem::permissions(dir->path() / "skivora_canary.sh",
                                     std::filesystem::perms::owner_all);
        // Two servers on different ports are two origins: server is the client's own site and
        // hostile_server is the foreign one.
        server = new e2e::loopback_http_server_t();
        hostile_server = new e2e::loopback_http_server_t();
        server->set("/index.html",
                    {200, "text/html",
                     index_page(server->url("/sub.html"), hostile_server->url("/hostile.html"))});
        server->set("/sub.html", {200, "text/html", sub_page});
        server->set("/plain.html", {200, "text/html", "<title>plain</title>"});
        // The secret URL lives on the client's server, so the hostile page's fetch of it is a
        // cross-origin read.
        hostile_server->set("/hostile.html",
                            {200, "text/html", hostile_page(canary(), server->url("/secret.txt"))});
        server->set("/secret.txt", {200, "text/plain", "secret"});
        storm_listener = new e2e::counting_listener_t();
        records = new records_t();
        // scheduler is only handed to the command API. retry_scheduler is started at once because
        // the load retry runs its pauses on it.
        scheduler = new task::scheduler_t(nullptr);
        retry_scheduler = new task::scheduler_t(nullptr);
        retry_scheduler->start();

        // Captureless lambdas, so they reach the suite's state through the static pointers.
        tovik::browser::event_handler_t::callables_t callables;
        callables.log = [](const std::string& line) {
            records->add([&] { records->log_lines.push_back(line); });
        };
        // Recorded first, then handed to the page-load-end object, which sends the main page its
        // pushes.
        callables.load_end = [](const std::string& url) {
            records->add([&] { records->load_ends.push_back(url); });
            (*load_end)(url);
        };
        // Every URL passes the filter here.
        callables.url_filter = [](const std::string&) { return true; };
        // Downloads are saved under dir/Documents, which the download test checks.
        callables.documents_folder = [] { return (dir->path() / "Documents").string(); };
        callables.app_log = [](logger::level_t, const std::string& line) {
            records->add([&] { records->log_lines.push_back(line); });
        };
        // Load failures go straight to the load retry.
        callables.load_error = [](int code, const std::string& name, const std::string& text,
                                  const std::string& url) { (*retry)(code, name, text, url); };
        // Each UIInt call is recorded as window|name|params; the empty answer goes back to the
        // host.
        callables.window_operation = [](tovik::browser::window_handle_t window,
                                        const std::string& name, const std::string& params) {
            records->add([&] {
                records->window_operations.push_back(std::to_string(window) + "|" + name + "|" +
                                                     params);
            });
            return std::string();
        };
        web = new tovik::browser::web_t(callables);

        // ui_url marks the index page as the one whose load gets the mac, ip and http_port pushes.
        load_end = new tovik::browser::page_load_end_t();
        load_end->ui_url = server->url("/index.html");
        // Pushes go through AppCallback on the page; the test of pushes to a foreign page expects
        // push_to_page to return false.
        load_end->push = [](const std::string& name,
                            const std::map<std::string, std::string>& values) {
            return tovik::push_to_page(web->browser_host(), nullptr, name,
                                       tovik::app_callback_function, values);
        };
        // Fixed values, which appear verbatim in the pushes the main page is expected to receive.
        load_end->mac = [] { return std::string("00:11:22:33:44:55"); };
        load_end->ip = [] { return std::string("10.1.2.3"); };
        load_end->http_port = [] { return std::string("9980"); };
        load_end->post_frame_event = [](int wparam) {
            records->add([&] { records->frame_events.push_back(wparam); });
        };
        // The offer callback records the URL and returns false, so every failed load is left to
        // the retry, which loads it again after retry_pause.
        retry = new tovik::browser::load_retry_t(
            *web,
            [](const std::string& url, const std::string&) {
                records->add([&] { records->main_frame_offers.push_back(url); });
                return false;
            },
            *retry_scheduler, retry_pause);

        // Commands are registered before init, so the first page's calls find them.
        start_api();
        // The list passed here holds only the main server's root; the pages of hostile_server are
        // the ones the tests expect to lack the bridge.
        started = web->init("/usr/bin/chromium", {server->url("/")});
        // If init fails, started stays false and every test fails in SetUp.
        if (started) {
            web->create_browser(0, server->url("/index.html"),
                                [](engine::browser_id_t) { return std::string("main"); },
                                {0, 0, 800, 600});
        }
    }

    // The retry scheduler stops first so no retry fires into a browser host that is shutting down.
    // Chromium is shut down before the objects its callbacks reach are deleted, and the servers
    // and folder go last.
    static void TearDownTestSuite() {
        retry_scheduler->stop();
        web->shutdown();
        delete retry;
        delete web;
        api.reset();
        delete load_end;
        delete retry_scheduler;
        delete scheduler;
        delete records;
        delete storm_listener;
        delete hostile_server;
        delete server;
        delete dir;
    }

    // A command API object behind the real command table, plus the test's own commands.
    static void start_api() {
        // A base_api_t with the fixture's scheduler and a callback that ignores both strings.
        api = std::make_unique<tovik::base_api_t>(nullptr, *scheduler,
                                                  [](const std::string&, const std::string&) {});
        api->start_services();
        // The real command table, to which the two test commands below are added.
        tovik::register_commands(web->commands(), nullptr, *api, {});
        // Answers with hostile_text as both data and msg, for the callback-literal test.
        web->commands().add("hostile", [](const std::string&) {
            return tovik::make_result(0, hostile_text, hostile_text, false);
        });
        // Records who reached it, so the origin tests can tell the client's own calls from foreign
        // ones.
        web->commands().add("canary", [](const std::string& params) {
            records->add([&] { records->canary_calls.push_back(params); });
            return tovik::make_result(0, "", "", false);
        });
    }

    static std::string canary() { return (dir->path() / "skivora_canary.sh").string(); }

    // load_ends persists across tests, so after the first load of the index page this wait returns
    // at once.
    void SetUp() override {
        ASSERT_TRUE(started);
        ASSERT_TRUE(records->wait([] {
            return std::count(records->load_ends.begin(), records->load_ends.end(),
                              server->url("/index.html")) > 0;
        }));
    }

    // Runs the script in the named browser's main frame and returns its value.
    static Json::Value evaluate(const std::string& name, const std::string& script) {
        // Runs asynchronously on the engine. The promise is shared with the callback, so an answer
        // arriving after a timeout still has a live promise to fill. The callback's bool is
        // ignored.
        auto& engine = web->engine();
        auto result = std::make_shared<std::promise<Json::Value>>();
        auto future = result->get_future();
        engine.evaluate(engine.main_frame(web->find_browser(name)), script,
                        [result](bool, const Json::Value& value) { result->set_value(value); });
        // On a timeout the test is marked failed and a null value is returned.
        if (future.wait_for(deadline) != std::future_status::ready) {
            ADD_FAILURE() << "no answer to " << script;
            return {};
        }
        return future.get();
    }

    // Waits until the script's value, as compact JSON, equals want.
    static bool wait_value(const std::string& name, const std::string& script,
                           const std::string& want) {
        // Polls every 20 ms. For example, want "\"b\"" matches a title of b, since the value is
        // compared as compact JSON text.
        const auto end = std::chrono::steady_clock::now() + deadline;
        std::string got;
        while (std::chrono::steady_clock::now() < end) {
            got = tovik::to_compact_json(evaluate(name, script));
            if (got == want) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << script << " is " << got << ", not " << want;
        return false;
    }

    // Clears the page's results, runs the calls, then a marker call: once the marker's answer
    // is in, every call before it has been dispatched.
    static Json::Value results_of(const std::string& calls) {
        // The marker is a write_log call, so its answer is the empty success envelope. The value
        // of results.length is not used.
        evaluate("main", "results = []; " + calls +
                             "; ExcuteCpp('write_log', 'marker', 'cb'); results.length");
        const std::string envelope = R"({"code":0,"data":"","msg":""})";
        std::string last;
        const auto end = std::chrono::steady_clock::now() + deadline;
        Json::Value results;
        while (std::chrono::steady_clock::now() < end) {
            results = evaluate("main", "results");
            // Answers arrive in call order, so a last entry equal to the marker's envelope means
            // the calls before it are done. The marker's own answer is dropped before returning.
            if (results.size() > 0 && results[results.size() - 1].asString() == envelope) {
                results.resize(results.size() - 1);
                return results;
            }
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "the marker call was not answered";
        return results;
    }

    // Owned raw pointers, deleted in TearDownTestSuite.
    static inline testing_support::temp_dir_t* dir = nullptr;
    static inline e2e::loopback_http_server_t* server = nullptr;
    static inline e2e::loopback_http_server_t* hostile_server = nullptr;
    static inline e2e::counting_listener_t* storm_listener = nullptr;
    static inline task::scheduler_t* retry_scheduler = nullptr;
    static inline records_t* records = nullptr;
    static inline task::scheduler_t* scheduler = nullptr;
    static inline tovik::browser::web_t* web = nullptr;
    static inline tovik::browser::page_load_end_t* load_end = nullptr;
    static inline tovik::browser::load_retry_t* retry = nullptr;
    // Replaced by start_api when the write_log test swaps the commands.
    static inline std::unique_ptr<tovik::base_api_t> api;
    static inline bool started = false;
};

TEST_F(web_test, write_log_reaches_the_web_channel_and_the_callback) {
    // results is cleared first, so the expected array holds exactly this call's answer.
    evaluate("main", "results = []; ExcuteCpp('write_log', 'hello', 'cb')");
    ASSERT_TRUE(wait_value("main", "results", R"(["{\"code\":0,\"data\":\"\",\"msg\":\"\"}"])"));
    // The web channel's file is complete once its object is gone; the commands are swapped
    // for a fresh object on the UI thread, where no command can run meanwhile.
    std::promise<void> swapped;
    // The swap runs on the UI thread and the test blocks until it is done before reading the log
    // files.
    web->post([&] {
        api.reset();
        start_api();
        swapped.set_value();
    });
    ASSERT_EQ(swapped.get_future().wait_for(deadline), std::future_status::ready);
    std::string log;
    // Every file whose name starts with web- is read, however many the channel has written.
    for (const auto& entry : std::filesystem::directory_iterator(dir->path() / "log")) {
        if (entry.path().filename().string().starts_with("web-")) {
            log += dir->read("log/" + entry.path().filename().string());
        }
    }
    EXPECT_NE(log.find("] [info] hello\n"), std::string::npos) << log;
    // The wait's result is ignored; the check below reports a missing line.
    records->wait([] { return records->logged("ExcuteCpp:cpp_func_name[write_log]"); });
    // count_logged needs the mutex held.
    std::lock_guard lock(records->mutex);
    EXPECT_TRUE(
        records->logged("ExcuteCpp:cpp_func_name[write_log]param_from_js[hello]"
                        "js_call_back_func[cb]call_back_param["));
}

TEST_F(web_test, a_call_from_a_sub_frame_of_the_same_site_is_answered_in_that_frame) {
    // sub_results is filled only by the sub-frame's forwarded answer.
    ASSERT_TRUE(
        wait_value("main", "sub_results", R"(["{\"code\":0,\"data\":\"\",\"msg\":\"\"}"])"));
    // The main frame's own callback never saw it.
    EXPECT_EQ(tovik::to_compact_json(evaluate("main", "results.includes('from the sub-frame')")),
              "false");
}

TEST_F(web_test, only_calls_with_a_known_name_run_and_only_strings_count) {
    struct case_t {
        std::string calls;
        std::string results;
    };
    // Each case pairs calls with the compact JSON of the answers they get. The fifth case passes
    // an object as the parameter and a fourth argument, yet gets the same answer as the third.
    const std::vector<case_t> cases{
        {"ExcuteCpp(1, 2, 3)", "[]"},
        {"ExcuteCpp('no_such_command', '{}', 'cb')", "[]"},
        {"ExcuteCpp('query_hwinfo', '{}', 'cb')", R"([""])"},
        {"ExcuteCpp('query_hwinfo')", "[]"},  // no callback name: the answer is dropped
        {"ExcuteCpp('query_hwinfo', {}, 'cb', 'extra')", R"([""])"},
        {"ExcuteCpp('query_hwinfo', '{}', cb)", "[]"},  // a function is no callback name
        // Text that is no valid UTF-16 runs nothing, but the callback learns it.
        {R"(ExcuteCpp('write_log', 'a\ud800', 'cb'))",
         R"(["{\"code\":-1,\"data\":\"\",\"msg\":\"ExcuteCpp: an argument holds a lone )"
         R"(UTF-16 surrogate\"}"])"},
    };
    // results_of clears results for each case, so the answers never mix between cases.
    for (const auto& c : cases) {
        EXPECT_EQ(tovik::to_compact_json(results_of(c.calls)), c.results) << c.calls;
    }
}

TEST_F(web_test, ui_int_reaches_the_window_operation_hook) {
    // The second call passes a number, which reaches the hook as empty params.
    evaluate("main", R"(UIInt('{"type":"min"}'); UIInt(5))");
    ASSERT_TRUE(records->wait([] { return records->window_operations.size() >= 2; }));
    std::lock_guard lock(records->mutex);
    // The first field is the window handle, 0 here, then the browser's name.
    EXPECT_EQ(records->window_operations[0], R"(0|main|{"type":"min"})");
    EXPECT_EQ(records->window_operations[1], "0|main|");
}

TEST_F(web_test, each_load_of_the_main_page_pushes_mac_ip_and_port_in_order) {
    const std::string pushes =
        R"(["{\"key\":\"mac\",\"type\":\"localstorage\",\"value\":\"00:11:22:33:44:55\"}",)"
        R"("{\"key\":\"ip\",\"type\":\"localstorage\",\"value\":\"10.1.2.3\"}",)"
        R"("{\"key\":\"http_port\",\"type\":\"localstorage\",\"value\":\"9980\"}"])";
    // Three pushes, in order mac, ip, http_port.
    ASSERT_TRUE(wait_value("main", "pushes", pushes));
    // A reload is a new load: the page starts empty and gets all three again.
    std::size_t loads = 0;
    {
        std::lock_guard lock(records->mutex);
        loads = records->load_ends.size();
    }
    // The load count is taken before the reload, so the wait below can only end on the new load.
    ASSERT_TRUE(web->reload("main"));
    ASSERT_TRUE(records->wait([&] { return records->load_ends.size() > loads; }));
    EXPECT_TRUE(wait_value("main", "pushes", pushes));
    std::lock_guard lock(records->mutex);
    // At least one frame event of 1 for each of the two loads.
    EXPECT_GE(std::count(records->frame_events.begin(), records->frame_events.end(), 1), 2);
}

TEST_F(web_test, a_page_answered_with_404_is_no_load_end) {
    const std::string missing = server->url("/missing.html");
    // The 404 page is never closed and stays open for the rest of the suite.
    ASSERT_TRUE(web->create_browser(0, missing, [](auto) { return std::string("missing"); },
                                    {0, 0, 300, 200}));
    // The load itself ends: its log line comes, the load-end callback does not.
    ASSERT_TRUE(records->wait([&] { return records->logged("load end[url=" + missing + "]"); }));
    std::lock_guard lock(records->mutex);
    EXPECT_EQ(std::count(records->load_ends.begin(), records->load_ends.end(), missing), 0);
}

// The listener closes each connection at once, so every load of this URL fails and the retry keeps
// loading it again.
TEST_F(web_test, a_failed_load_is_loaded_again_once_per_pause) {
    const std::string url = storm_listener->url("/storm.html");
    const auto started_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        web->create_browser(0, url, [](auto) { return std::string("storm"); }, {0, 0, 300, 200}));
    // The text the host logs for each navigation the retry makes, used here as the retry count.
    const std::string retried = "browser[=storm] naviget to [" + url + "]";
    // On timeout, prints every recorded line that mentions the URL.
    ASSERT_TRUE(records->wait([&] { return records->count_logged(retried) >= 4; })) << [&] {
        std::lock_guard lock(records->mutex);
        std::string lines;
        for (const auto& line : records->log_lines) {
            lines += line.find(url) != std::string::npos ? line + "\n" : "";
        }
        return lines;
    }();
    // Closing ends the retries; elapsed is taken afterwards, so it covers every retry counted
    // below.
    web->close_browser("storm");
    const auto elapsed = std::chrono::steady_clock::now() - started_at;
    std::lock_guard lock(records->mutex);
    const std::size_t retries = records->count_logged(retried);
    // Failure lines carry [url=...]. Chromium may report one failure more than once, so failures
    // can exceed retries.
    const std::size_t failures = records->count_logged("[url=" + url + "]");
    EXPECT_GE(failures, retries);
    // Every retry was offered to the main-frame callback first, which refused it.
    EXPECT_EQ(std::count(records->main_frame_offers.begin(), records->main_frame_offers.end(), url),
              static_cast<long>(retries));
    // Each retry waits a whole pause after the failure before it: however often Chromium
    // reports the page failing, retries come no faster than that.
    EXPECT_LE(retries, static_cast<std::size_t>(elapsed / retry_pause) + 1);
    // Printed only for inspection; nothing checks these numbers.
    std::printf("%zu retries, %zu failures, %d connections in %lld ms\n", retries, failures,
                storm_listener->accepted(),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

TEST_F(web_test, pages_of_other_origins_never_get_the_bridge) {
    // Unframed, the hostile page sees no bridge at all, and its fetch of the client's page server
    // fails with a TypeError.
    const std::string hostile = R"({"binding":"undefined","excute":"undefined",)"
                                R"("fetched":"TypeError","hostile":true,"uiint":"undefined"})";
    // Framed inside the client's own page: the parent's functions, its script and its
    // document are out of reach, and so is the page server.
    ASSERT_TRUE(wait_value("main", "hostile_reports",
                           R"([{"binding":"undefined","excute":"undefined","fetched":"TypeError",)"
                           R"("framed":{"parent_call":"SecurityError","parent_eval":)"
                           R"("SecurityError","parent_script":"SecurityError"},"hostile":true,)"
                           R"("uiint":"undefined"}])"));
    // As a main frame of its own.
    ASSERT_TRUE(web->create_browser(0, hostile_server->url("/hostile.html"),
                                    [](auto) { return std::string("hostile"); }, {0, 0, 300, 200}));
    // As its own main frame, the hostile page finds nothing to call.
    ASSERT_TRUE(wait_value("hostile", "window.report", hostile));
    // A page of the client's own site that navigates away to the hostile site loses it.
    ASSERT_TRUE(web->create_browser(0, server->url("/plain.html"),
                                    [](auto) { return std::string("wanderer"); },
                                    {0, 0, 300, 200}));
    // Before navigating away, the client's own page has both functions.
    ASSERT_TRUE(wait_value("wanderer", "typeof ExcuteCpp + typeof UIInt", R"("functionfunction")"));
    web->navigate("wanderer", hostile_server->url("/hostile.html"));
    // After moving to the foreign origin, the same browser reports the foreign page's result.
    ASSERT_TRUE(wait_value("wanderer", "window.report", hostile));
    // Pushes are the client's pages' alone.
    EXPECT_FALSE(tovik::push_to_page(web->browser_host(), nullptr, "wanderer",
                                     tovik::app_callback_function, {{"key", "mac"}}));
    EXPECT_TRUE(wait_value("wanderer", "pushes", "[]"));

    // The same attempts from the client's own page do run: the canary is alive.
    evaluate("main", "ExcuteCpp('run_process', JSON.stringify({path: '" + canary() +
                         "', params: 'trusted'}), 'cb'); ExcuteCpp('canary', 'trusted', 'cb')");
    // Proves the command path works, so the silence from the foreign pages is not an empty result
    // by accident.
    ASSERT_TRUE(records->wait([] { return !records->canary_calls.empty(); }));
    ASSERT_TRUE(testing_support::eventually(
        [] { return std::filesystem::exists(dir->path() / "ran_trusted"); }));
    std::lock_guard lock(records->mutex);
    // Only trusted: no hostile, hostile binding, hostile eval or hostile script call got through.
    EXPECT_EQ(records->canary_calls, std::vector<std::string>{"trusted"});
    EXPECT_FALSE(std::filesystem::exists(dir->path() / "ran_hostile"));
    // The hostile page's UIInt close never reached the window hook.
    EXPECT_EQ(std::count_if(records->window_operations.begin(), records->window_operations.end(),
                            [](const auto& operation) {
                                return operation.find("close") != std::string::npos;
                            }),
              0);
    web->close_browser("hostile");
    web->close_browser("wanderer");
}

TEST_F(web_test, a_foreign_page_framing_the_clients_page_leaves_it_without_the_bridge) {
    // Pages can be added while the suite runs; both are fetched only when the framer loads.
    server->set("/framed.html", {200, "text/html", framed_page});
    hostile_server->set("/framer.html",
                        {200, "text/html", framer_page + server->url("/framed.html") + "'>"});
    // Of the same site (the framed page shares the framer's process) and of another site
    // (the framed page runs in a process and a session of its own).
    for (const auto& framer :
         {hostile_server->url("/framer.html"), hostile_server->other_site_url("/framer.html")}) {
        ASSERT_TRUE(web->create_browser(0, framer, [](auto) { return std::string("framer"); },
                                        {0, 0, 300, 200}));
        EXPECT_TRUE(wait_value("framer", "window.report",
                               R"({"framed":"undefined","reach":"SecurityError"})"))
            << framer;
        // Each framer is closed so the next can reuse the name framer.
        web->close_browser("framer");
    }
    // A call that had reached the client would have been answered by now.
    results_of("");
    std::lock_guard lock(records->mutex);
    // starts_with("frame") catches both framed and framer calls.
    EXPECT_EQ(std::count_if(records->canary_calls.begin(), records->canary_calls.end(),
                            [](const auto& call) { return call.starts_with("frame"); }),
              0);
}

TEST_F(web_test, only_the_clients_pages_read_other_origins_without_their_consent) {
    // Another origin's server that knows nothing of cross-origin reads.
    hostile_server->set("/data.txt", {200, "text/plain", "data", "X-Custom: yes\r\n"});
    const std::string data = hostile_server->url("/data.txt");
    const std::string read = "(r) => r.text().then((t) => t + ' ' + r.headers.get('x-custom'))";
    struct case_t {
        std::string request;
        std::string answer;
    };
    const std::vector<case_t> cases{
        {"fetch('" + data + "')", "data yes"},
        // A preflight first, which the server would not answer as allowed.
        {"fetch('" + data +
             "', {method: 'POST', credentials: 'include', headers: {'Content-Type': "
             "'application/json', 'X-Token': 't'}, body: '{}'})",
         "data yes"},
        {"new Promise((done) => { const x = new XMLHttpRequest(); x.open('PUT', '" + data +
             "'); x.withCredentials = true; x.onload = () => done(x.responseText); "
             "x.onerror = () => done('error'); x.send('x'); })",
         "data"},
    };
    // The hit count is taken before the requests, so earlier tests' hits do not count.
    const int hits = hostile_server->hits("/data.txt");
    for (const auto& c : cases) {
        // Fetch requests get the reader appended. The XMLHttpRequest case resolves with the body
        // or 'error' by itself.
        const std::string script = c.request.starts_with("fetch")
                                       ? c.request + ".then(" + read + ", (e) => e.name)"
                                       : c.request;
        EXPECT_EQ(evaluate("main", script).asString(), c.answer) << c.request;
    }
    // No preflight reached the server.
    EXPECT_EQ(hostile_server->hits("/data.txt") - hits, static_cast<int>(cases.size()));
}

TEST_F(web_test, browsers_requested_back_to_back_get_their_names) {
    server->set("/one.html", {200, "text/html", "<title>one</title>"});
    server->set("/two.html", {200, "text/html", "<title>two</title>"});
    // The two browsers are requested without waiting in between, to check that each gets the name
    // its callback gives.
    ASSERT_TRUE(web->create_browser(0, server->url("/one.html"),
                                    [](auto) { return std::string("one"); }, {0, 0, 300, 200}));
    ASSERT_TRUE(web->create_browser(0, server->url("/two.html"),
                                    [](auto) { return std::string("two"); }, {0, 0, 300, 200}));
    ASSERT_TRUE(records->wait([] {
        return std::count(records->load_ends.begin(), records->load_ends.end(),
                          server->url("/one.html")) > 0 &&
               std::count(records->load_ends.begin(), records->load_ends.end(),
                          server->url("/two.html")) > 0;
    }));
    EXPECT_NE(web->find_browser("one"), web->find_browser("two"));
    EXPECT_EQ(evaluate("one", "document.title").asString(), "one");
    EXPECT_EQ(evaluate("two", "document.title").asString(), "two");
    web->close_browser("one");
    web->close_browser("two");
    // 0 means no browser has that name any more; a script aimed at the closed name is refused.
    EXPECT_EQ(web->find_browser("one"), 0);
    EXPECT_FALSE(web->run_script("one", "1"));
}

TEST_F(web_test, a_hostile_result_text_stays_inside_the_callback_literal) {
    // results_of drops the marker's answer, leaving this call's answer alone.
    const Json::Value results = results_of("ExcuteCpp('hostile', '', 'cb')");
    ASSERT_EQ(results.size(), 1u);
    Json::Value envelope;
    ASSERT_TRUE(tovik::parse_json(results[0].asString(), envelope)) << results[0].asString();
    // Line feeds are dropped on the way; everything else arrives as it was.
    EXPECT_EQ(envelope["msg"].asString(), hostile_text);
    EXPECT_EQ(envelope["data"].asString(), hostile_text);
    // Had the text ended the callback literal, the injected statement would have set window.pwned.
    EXPECT_EQ(tovik::to_compact_json(evaluate("main", "typeof window.pwned")), "\"undefined\"");
}

TEST_F(web_test, history_navigation_never_happens) {
    server->set("/page-a.html", {200, "text/html", "<title>a</title>"});
    server->set("/page-b.html", {200, "text/html", "<title>b</title>"});
    ASSERT_TRUE(web->create_browser(0, server->url("/page-a.html"),
                                    [](auto) { return std::string("history"); }, {0, 0, 300, 200}));
    ASSERT_TRUE(records->wait([] {
        return std::count(records->load_ends.begin(), records->load_ends.end(),
                          server->url("/page-a.html")) > 0;
    }));
    web->navigate("history", server->url("/page-b.html"));
    ASSERT_TRUE(records->wait([] {
        return std::count(records->load_ends.begin(), records->load_ends.end(),
                          server->url("/page-b.html")) > 0;
    }));
    // Both ways of going back are tried; the final 1 is the script's value.
    evaluate("history", "history.back(); history.go(-1); 1");
    // Had either gone back, page a would load again.
    evaluate("history", "new Promise((done) => setTimeout(done, 300))");
    EXPECT_EQ(evaluate("history", "document.title").asString(), "b");
    std::lock_guard lock(records->mutex);
    // Page a was loaded once, by create_browser.
    EXPECT_EQ(std::count(records->load_ends.begin(), records->load_ends.end(),
                         server->url("/page-a.html")),
              1);
}

TEST_F(web_test, pop_ups_open_in_the_asking_frame_unless_the_setting_allows_windows) {
    server->set("/opener.html", {200, "text/html", "<title>opener</title>"});
    server->set("/popped.html", {200, "text/html", "<title>popped</title>"});
    ASSERT_TRUE(web->create_browser(0, server->url("/opener.html"),
                                    [](auto) { return std::string("opener"); }, {0, 0, 300, 200}));
    ASSERT_TRUE(records->wait([] {
        return std::count(records->load_ends.begin(), records->load_ends.end(),
                          server->url("/opener.html")) > 0;
    }));
    // Called only inside wait conditions, where the mutex is already held.
    const auto popped_loads = [] {
        return std::count(records->load_ends.begin(), records->load_ends.end(),
                          server->url("/popped.html"));
    };

    // Off: no new window; the page that asked shows the pop-up's page itself.
    evaluate("opener", "window.open('/popped.html'); 1");
    ASSERT_TRUE(records->wait([&] { return popped_loads() >= 1; }));
    EXPECT_TRUE(wait_value("opener", "document.title", "\"popped\""));
    // No browser has the empty name, so no new window was made.
    EXPECT_EQ(web->find_browser(""), 0);

    // On: a browser of its own, which nobody named.
    dir->write("config/config.ini", "[log]\nlevel=1\n[web]\nwnd_pop=on\n");
    evaluate("opener", "window.open('/popped.html'); 1");
    ASSERT_TRUE(records->wait([&] { return popped_loads() >= 2; }));
    // With the setting on, the pop-up gets its own browser, found under the empty name and
    // distinct from the opener.
    EXPECT_NE(web->find_browser(""), 0);
    EXPECT_NE(web->find_browser(""), web->find_browser("opener"));
    // Restores the setting so later tests see pop-ups off.
    dir->write("config/config.ini", "[log]\nlevel=1\n[web]\nwnd_pop=off\n");
    std::lock_guard lock(records->mutex);
    // The host logs this line while handling the pop-up.
    EXPECT_TRUE(records->logged("未找到browser"));
}

TEST_F(web_test, a_download_lands_in_documents_and_is_logged) {
    server->set("/report.bin", {200, "application/octet-stream", "downloaded bytes"});
    server->set("/downloads.html",
                {200, "text/html", "<a id='file' href='/report.bin' download='report.bin'>x</a>"});
    // The link's download attribute makes the click a download, not a navigation.
    ASSERT_TRUE(web->create_browser(0, server->url("/downloads.html"),
                                    [](auto) { return std::string("downloads"); },
                                    {0, 0, 300, 200}));
    ASSERT_TRUE(records->wait([] {
        return std::count(records->load_ends.begin(), records->load_ends.end(),
                          server->url("/downloads.html")) > 0;
    }));
    evaluate("downloads", "document.getElementById('file').click(); 1");
    const std::string path = (dir->path() / "Documents" / "report.bin").string();
    // The success line carries the full target path, so its presence also shows the folder chosen
    // by documents_folder.
    ASSERT_TRUE(records->wait(
        [&] { return records->logged("File \"" + path + "\" downloaded successfully."); }));
    EXPECT_EQ(dir->read("Documents/report.bin"), "downloaded bytes");
}

}  // namespace
