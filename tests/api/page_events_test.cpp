// Data the client pushes into pages without being asked.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/api/base_api.hpp"
#include "client/api/local_storage_push.hpp"
#include "client/api/page_push.hpp"
#include "client/api/player_commands.hpp"
#include "foundation/task_queue.hpp"
#include "tests/api/command_fixture.hpp"

namespace {

// The player group, whose channel events reach the pages through the push queue.
class page_events_test : public testing_support::command_fixture_t {
protected:
    // The fixture starts neither queue, so nothing queued runs until a test starts the queue it
    // needs.
    tovik::thread_pool_t pool{1};
    tovik::task_queue_t command_queue;
    tovik::task_queue_t push_queue;
    tovik::started_params_t started;
    // sleep is a no-op so waits inside the player code take no time; deliver() comes from the
    // fixture, whose delivered list and mutex the test reads.
    tovik::player_commands_t player{{.app_log = app_log(),
                                     .web_log = app_log(),
                                     .player_name = "skv_no_player",
                                     .sleep = [](std::chrono::milliseconds) {},
                                     .post_player_mode = {},
                                     .command_queue = command_queue,
                                     .pool = pool,
                                     .push_queue = push_queue,
                                     .deliver = deliver(),
                                     .traffic_rates = {},
                                     .started = started}};
};

// push_local_storage sends mac, ip and http_port as three separate AppCallback scripts to main, in
// that order. A second call repeats all three with the new port rather than sending only the
// changed value.
TEST(local_storage_push_test, pushes_mac_ip_and_port_in_order_to_main) {
    testing_support::recording_host_t recorder;
    recorder.browsers = {"main"};
    const tovik::browser_host_t host = recorder.host();
    const tovik::base_api_t::push_fn_t push =
        [&](const std::string& browser, const std::map<std::string, std::string>& values) {
            return tovik::push_to_page(host, nullptr, browser, tovik::app_callback_function,
                                       values);
        };
    tovik::push_local_storage(push, "00:11:22:33:44:55", "10.0.0.7", "9980");
    tovik::push_local_storage(push, "00:11:22:33:44:55", "10.0.0.7", "9981");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"main",
         R"(AppCallback('{"key":"mac","type":"localstorage","value":"00:11:22:33:44:55"}'))"},
        {"main", R"(AppCallback('{"key":"ip","type":"localstorage","value":"10.0.0.7"}'))"},
        {"main", R"(AppCallback('{"key":"http_port","type":"localstorage","value":"9980"}'))"},
        {"main",
         R"(AppCallback('{"key":"mac","type":"localstorage","value":"00:11:22:33:44:55"}'))"},
        {"main", R"(AppCallback('{"key":"ip","type":"localstorage","value":"10.0.0.7"}'))"},
        {"main", R"(AppCallback('{"key":"http_port","type":"localstorage","value":"9981"}'))"},
    };
    EXPECT_EQ(recorder.page_scripts, expected);
}

// Events wait in the push queue until it starts. Each arrives wrapped as code 0 with the event as
// data, keys in the order ips then type, and the single quote left as it is in the JSON text.
TEST_F(page_events_test, events_are_delivered_in_envelopes_from_the_push_queue) {
    Json::Value event(Json::objectValue);
    event["type"] = "log_info";
    event["ips"] = "it's";
    player.deliver_event("main", event);
    player.deliver_event("hoverball", Json::Value(Json::objectValue));
    {
        // Read under the fixture mutex because deliveries are written from the queue's thread.
        std::lock_guard lock(mutex);
        EXPECT_TRUE(delivered.empty()) << "delivered before the queues started";
    }
    push_queue.start();
    // Polls every 2 ms until both events arrive, giving up after 20 s so a lost event fails the
    // comparison instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (delivered.size() == 2 || std::chrono::steady_clock::now() > deadline) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    push_queue.stop();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"main", R"({"code":0,"data":{"ips":"it's","type":"log_info"},"msg":""})"},
        {"hoverball", R"({"code":0,"data":{},"msg":""})"},
    };
    EXPECT_EQ(delivered, expected);
}

}  // namespace
