#pragma once
// The whole command API object over a fresh executable folder, every group's commands
// registered in one table.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "client/api/base_api.hpp"
#include "foundation/scheduler.hpp"
#include "tests/api/command_fixture.hpp"

namespace testing_support {

class api_fixture_t : public command_fixture_t {
protected:
    explicit api_fixture_t(tovik::api_machine_t api_machine = {})
        : machine(std::move(api_machine)) {
        start();
    }

    ~api_fixture_t() override { api.reset(); }

    // A fresh command API object, as after a client restart.
    void start(const tovik::outside_commands_t& outside = {}) {
        api.reset();
        api = std::make_unique<tovik::base_api_t>(app_log(), scheduler, deliver(), machine);
        api->start_services();
        register_groups(api->groups(), outside);
    }

    // The web channel's file, complete once the object is gone.
    std::string web_log_text() {
        api.reset();
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "log")) {
            if (entry.path().filename().string().starts_with("web-")) {
                text += dir.read("log/" + entry.path().filename().string());
            }
        }
        return text;
    }

    tovik::api_machine_t machine;
    task::scheduler_t scheduler{nullptr};
    std::unique_ptr<tovik::base_api_t> api;
};

}  // namespace testing_support
