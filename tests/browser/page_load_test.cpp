// What the client does around page loads: the main page's pushes, the retry of a failed load,
// and the switches the browser starts with.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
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
#include "foundation/scheduler.hpp"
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

// Threads of this process, from /proc/self/task.
std::size_t thread_count() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                      std::filesystem::directory_iterator()));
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
        for (const auto* name : {"main", "other"}) {
            web->create_browser(0, "about:blank", [name](auto) { return std::string(name); }, {});
            web->handler().on_after_created(engine->last_browser);
        }
    }

    // Waits until the log holds that many lines.
    bool logged(std::size_t lines) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, 20s, [&] { return log.size() >= lines; });
    }

    testing_support::fake_engine_t* engine = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::string> log;
    std::optional<tovik::browser::web_t> web;
    // Started by each test once its failures are in, so that they all meet a waiting retry.
    task::scheduler_t scheduler{nullptr};
};

TEST_F(load_retry_test, loads_the_url_again_after_the_pause_unless_the_main_frame_takes_it) {
    struct case_t {
        bool main_frame_takes_it;
        std::size_t navigations;
    };
    for (const auto& c : std::vector<case_t>{{false, 1}, {true, 0}}) {
        task::scheduler_t scheduler(nullptr);
        engine->navigations.clear();
        log.clear();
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
            scheduler, 10ms);
        retry(-102, "main", "net::ERR_CONNECTION_REFUSED", "http://h/x");
        scheduler.start();
        // The retry's last step: the report line when it loads again, the offer otherwise.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(wake.wait_for(
            lock, 20s, [&] { return c.main_frame_takes_it ? !offered.empty() : !log.empty(); }));
        EXPECT_EQ(offered, std::vector<std::string>{"main|http://h/x"});
        ASSERT_EQ(engine->navigations.size(), c.navigations);
        if (c.navigations > 0) {
            EXPECT_EQ(engine->navigations[0],
                      std::make_pair(web->find_browser("main"), std::string("http://h/x")));
            EXPECT_EQ(log.back(), "browser[=main] naviget to [http://h/x]");
        }
    }
}

TEST_F(load_retry_test, failures_while_a_retry_waits_fold_into_it) {
    tovik::browser::load_retry_t retry(*web, nullptr, scheduler, 10ms);
    // Chromium reloading its error page fails again and again before the pause is over.
    for (int failure = 0; failure < 50; ++failure) {
        retry(-102, "main", "", "http://h/" + std::to_string(failure));
    }
    retry(-102, "other", "", "http://h/other");
    scheduler.start();
    ASSERT_TRUE(logged(2));
    // A retry that failed again is retried again.
    retry(-102, "main", "", "http://h/again");
    ASSERT_TRUE(logged(3));
    std::lock_guard lock(mutex);
    std::sort(log.begin(), log.begin() + 2);
    EXPECT_EQ(log, (std::vector<std::string>{"browser[=main] naviget to [http://h/49]",
                                             "browser[=other] naviget to [http://h/other]",
                                             "browser[=main] naviget to [http://h/again]"}));
    EXPECT_EQ(engine->navigations.size(), 3u);
}

TEST_F(load_retry_test, a_failed_page_fetched_over_http_shows_the_waiting_page_meanwhile) {
    tovik::browser::load_retry_t retry(*web, nullptr, scheduler, 10ms);
    retry.set_waiting_page("data:text/html,not found");
    retry(-102, "main", "", "http://h/x");
    // Chromium's error page failing in turn folds into the waiting retry.
    retry(-102, "main", "", "http://h/x");
    // A game link reloads the page that tried it: that page stays.
    retry(-301, "other", "", "h5game://gid=7");
    using navigation_t = std::pair<engine::browser_id_t, std::string>;
    const auto main = web->find_browser("main");
    const auto other = web->find_browser("other");
    EXPECT_EQ(engine->navigations, (std::vector<navigation_t>{{main, "data:text/html,not found"}}));
    scheduler.start();
    ASSERT_TRUE(logged(2));
    std::lock_guard lock(mutex);
    ASSERT_EQ(engine->navigations.size(), 3u);
    const std::vector<navigation_t> retried(engine->navigations.begin() + 1,
                                            engine->navigations.end());
    EXPECT_EQ(std::count(retried.begin(), retried.end(), navigation_t{main, "http://h/x"}), 1);
    EXPECT_EQ(std::count(retried.begin(), retried.end(), navigation_t{other, "h5game://gid=7"}), 1);
}

TEST_F(load_retry_test, waiting_retries_start_no_threads) {
    tovik::browser::load_retry_t retry(*web, nullptr, scheduler, 10ms);
    const std::size_t threads = thread_count();
    for (int browser = 0; browser < 100; ++browser) {
        retry(-102, "page" + std::to_string(browser), "", "http://h/x");
    }
    EXPECT_EQ(thread_count(), threads);
    scheduler.start();
    ASSERT_TRUE(logged(100));
    EXPECT_EQ(thread_count(), threads + 1) << "the scheduler's one thread";
}

TEST_F(load_retry_test, a_waiting_retry_ends_with_its_owner) {
    std::optional<tovik::browser::load_retry_t> retry;
    retry.emplace(*web, nullptr, scheduler, 0ms);
    (*retry)(-102, "main", "", "http://h/x");
    retry.reset();
    // A task due later than the retry: once it has run, the retry's turn has passed.
    std::promise<void> later;
    scheduler.schedule(scheduler.now() + 50ms, [&] {
        later.set_value();
        return task::ticks_t::zero();
    });
    scheduler.start();
    ASSERT_EQ(later.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(engine->navigations.empty());
    EXPECT_TRUE(log.empty());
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
