// Data the client pushes into pages without being asked.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/api/base_api_impl.hpp"
#include "client/api/local_storage_push.hpp"
#include "client/api/page_push.hpp"
#include "tests/api/api_fixture.hpp"

namespace {

using page_events_test = testing_support::api_fixture_t;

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

TEST_F(page_events_test, events_are_delivered_in_envelopes_from_the_push_queue) {
    Json::Value event(Json::objectValue);
    event["type"] = "log_info";
    event["ips"] = "it's";
    api->operations().deliver_event("main", event);
    api->operations().deliver_event("hoverball", Json::Value(Json::objectValue));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(delivered.empty()) << "delivered before the queues started";
    }
    api->start_queues();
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
    api->stop();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"main", R"({"code":0,"data":{"ips":"it's","type":"log_info"},"msg":""})"},
        {"hoverball", R"({"code":0,"data":{},"msg":""})"},
    };
    EXPECT_EQ(delivered, expected);
}

}  // namespace
