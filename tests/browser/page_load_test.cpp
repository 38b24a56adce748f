// What the client does around page loads: the main page's pushes, the retry of a failed load,
// and the switches the browser starts with.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/browser/app.hpp"
#include "client/browser/load_retry.hpp"
#include "client/browser/page_load_end.hpp"
#include "client/browser/web.hpp"
#include "foundation/exe_dir.hpp"
#include "tests/browser/fake_engine.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;

TEST(page_load_end, the_main_page_gets_mac_ip_and_port_then_the_frame_hears_of_it) {
    struct case_t {
        std::string url;
        std::vector<std::string> pushed_keys;
        std::vector<int> frame_events;
    };
    const std::vector<case_t> cases{
        {"http://127.0.0.1:9980/html/index.html", {"mac", "ip", "http_port"}, {1}},
        {"http://127.0.0.1:9980/html/index.html#tab", {"mac", "ip", "http_port"}, {1}},
        {"http://127.0.0.1:9980/html/hoverBall.html", {}, {2}},
        {"http://127.0.0.1:9980/html/other.html", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> keys;
        std::vector<std::map<std::string, std::string>> pushes;
        std::vector<int> events;
        std::vector<std::string> lines;
        tovik::browser::page_load_end_t load_end;
        load_end.ui_url = "http://127.0.0.1:9980/html/index.html";
        load_end.push = [&](const std::string& name,
                            const std::map<std::string, std::string>& values) {
            EXPECT_EQ(name, "main");
            keys.push_back(values.at("key"));
            pushes.push_back(values);
            return true;
        };
        load_end.mac = [] { return std::string("AA-BB"); };
        load_end.ip = [] { return std::string("10.0.0.9"); };
        load_end.http_port = [] { return std::string("9981"); };
        load_end.post_frame_event = [&](int wparam) { events.push_back(wparam); };
        load_end.app_log = [&](logger::level_t level, const std::string& line) {
            EXPECT_EQ(level, logger::level_t::info);
            lines.push_back(line);
        };
        load_end(c.url);
        EXPECT_EQ(keys, c.pushed_keys) << c.url;
        EXPECT_EQ(events, c.frame_events) << c.url;
        EXPECT_EQ(lines, std::vector<std::string>{"load url=" + c.url});
        if (!pushes.empty()) {
            EXPECT_EQ(pushes[0].at("value"), "AA-BB");
            EXPECT_EQ(pushes[1].at("value"), "10.0.0.9");
            EXPECT_EQ(pushes[2].at("value"), "9981");
            EXPECT_EQ(pushes[2].at("type"), "localstorage");
        }
    }
}

class load_retry_test : public testing::Test {
protected:
    load_retry_test() {
        auto owned = std::make_unique<testing_support::fake_engine_t>();
        engine = owned.get();
        tovik::browser::event_handler_t::callables_t callables;
        callables.log = [this](const std::string& line) {
            {
                std::lock_guard lock(mutex);
                log.push_back(line);
            }
            wake.notify_all();
        };
        web.emplace(callables, std::move(owned));
        web->create_browser(0, "about:blank", [](auto) { return std::string("main"); }, {});
        web->handler().on_after_created(engine->last_browser);
    }

    testing_support::fake_engine_t* engine = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::string> log;
    std::optional<tovik::browser::web_t> web;
};

TEST_F(load_retry_test, loads_the_url_again_after_five_seconds_unless_the_main_frame_takes_it) {
    struct case_t {
        bool main_frame_takes_it;
        std::size_t navigations;
    };
    for (const auto& c : std::vector<case_t>{{false, 1}, {true, 0}}) {
        engine->navigations.clear();
        log.clear();
        std::vector<std::chrono::milliseconds> waits;
        std::vector<std::string> offered;
        tovik::browser::load_retry_t retry(
            *web,
            [&](const std::string& url, const std::string& name) {
                {
                    std::lock_guard lock(mutex);
                    offered.push_back(name + "|" + url);
                }
                wake.notify_all();
                return c.main_frame_takes_it;
            },
            [&](std::chrono::milliseconds wait) {
                std::lock_guard lock(mutex);
                waits.push_back(wait);
            });
        retry(-102, "main", "net::ERR_CONNECTION_REFUSED", "http://h/x");
        // The retry's last step: the report line when it loads again, the offer otherwise.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(wake.wait_for(
            lock, 20s, [&] { return c.main_frame_takes_it ? !offered.empty() : !log.empty(); }));
        EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{5000ms});
        EXPECT_EQ(offered, std::vector<std::string>{"main|http://h/x"});
        ASSERT_EQ(engine->navigations.size(), c.navigations);
        if (c.navigations > 0) {
            EXPECT_EQ(engine->navigations[0].second, "http://h/x");
            EXPECT_EQ(log.back(), "browser[=main] naviget to [http://h/x]");
        }
    }
}

TEST_F(load_retry_test, a_pending_retry_ends_with_its_owner) {
    const auto started = std::chrono::steady_clock::now();
    {
        tovik::browser::load_retry_t retry(*web, nullptr);
        retry(-102, "main", "", "http://h/x");
    }
    // The real five-second pause was cut short and nothing was loaded.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_TRUE(engine->navigations.empty());
}

TEST(app_switches, scale_off_pins_the_device_scale) {
    struct case_t {
        std::string ini;
        bool pinned;
    };
    const std::vector<case_t> cases{{"", true},
                                    {"[web]\nscale=off\n", true},
                                    {"[web]\nscale=on\n", false},
                                    {"[web]\nscale=Off\n", false}};
    for (const auto& c : cases) {
        testing_support::temp_dir_t dir;
        dir.write("config/config.ini", c.ini);
        tovik::set_exe_dir(dir.path());
        const auto switches = tovik::browser::app_t().switches();
        EXPECT_EQ(switches.front(), "--disable-extensions");
        EXPECT_EQ(std::count(switches.begin(), switches.end(), "--force-device-scale-factor=1"),
                  c.pinned ? 1 : 0)
            << c.ini;
    }
}

}  // namespace
