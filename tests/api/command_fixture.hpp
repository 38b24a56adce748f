#pragma once
// A fresh executable folder and a command table, with the commands of the groups a test
// constructs registered and called the way a page calls them.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/api/command_dispatch.hpp"
#include "client/api/command_groups.hpp"
#include "client/api/command_registry.hpp"
#include "client/api/command_table.hpp"
#include "foundation/exe_dir.hpp"
#include "tests/api/js_literal_reader.hpp"
#include "tests/api/recording_host.hpp"
#include "tests/support/temp_dir.hpp"

namespace testing_support {

using log_line_t = std::pair<logger::level_t, std::string>;

class command_fixture_t : public testing::Test {
protected:
    command_fixture_t() {
        // Debug lines on, so the web channel's debug lines reach its file.
        dir.write("config/config.ini", "[log]\nlevel=1\n");
        tovik::set_exe_dir(dir.path());
        recorder.frames = {{1, 1}};
    }

    // A fresh table holding the commands of these groups and the outside ones.
    void register_groups(const tovik::command_groups_t& groups,
                         const tovik::outside_commands_t& outside = {}) {
        registry = std::make_unique<tovik::command_registry_t>();
        registered = tovik::register_commands(*registry, app_log(), groups, outside);
    }

    logger::log_fn_t app_log() {
        return [this](logger::level_t level, const std::string& text) {
            std::lock_guard lock(mutex);
            app_lines.emplace_back(level, text);
        };
    }

    // Records what reaches the pages' to_browser.
    tovik::page_deliver_fn_t deliver() {
        return [this](const std::string& wnd_id, const std::string& content) {
            std::lock_guard lock(mutex);
            delivered.emplace_back(wnd_id, content);
        };
    }

    // The text the page's callback receives, after its literal is read; fails the test when no
    // callback ran or its script would not parse.
    std::string call(const std::string& function, const std::string& params) {
        const std::size_t before = recorder.frame_scripts.size();
        tovik::dispatch_call(*registry, recorder.host(), {"cb", params, function, 1, 1});
        if (recorder.frame_scripts.size() != before + 1) {
            ADD_FAILURE() << function << " did not call back";
            return {};
        }
        std::string text;
        if (!read_call_argument(recorder.frame_scripts.back().script, "cb", text)) {
            ADD_FAILURE() << "broken callback script: " << recorder.frame_scripts.back().script;
        }
        return text;
    }

    temp_dir_t dir;
    recording_host_t recorder;
    std::unique_ptr<tovik::command_registry_t> registry;
    std::vector<std::string> registered;
    std::mutex mutex;
    std::vector<log_line_t> app_lines;
    std::vector<std::pair<std::string, std::string>> delivered;
};

}  // namespace testing_support
