#pragma once
// The command API object with its queues running, a player name of the test's own and helpers
// to place the stand-in player where the launch looks for it.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/api/base_api_impl.hpp"
#include "foundation/json_text.hpp"
#include "foundation/whole_file.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/player/loopback_peer.hpp"

namespace player_testing {

class player_api_fixture_t : public testing_support::api_fixture_t {
protected:
    player_api_fixture_t() {
        static std::atomic<int> counter{0};
        player_name = "skv" + std::to_string(::getpid()) + "_V" + std::to_string(counter++);
        auto& launch = ops().launch;
        launch.player_name = player_name;
        launch.sleep = [this](std::chrono::milliseconds duration) {
            std::lock_guard lock(mutex);
            sleeps.push_back(duration);
        };
        launch.post_player_mode = [this](int mode) {
            std::lock_guard lock(mutex);
            player_modes.push_back(mode);
        };
        launch.shell_open = [](const std::string&) { return 0; };
        api->start_queues();
    }

    tovik::base_api_t::impl& ops() { return api->operations(); }
    std::uint16_t port() { return ops().channel.port(); }

    // Envelopes delivered to a page, as texts.
    std::vector<std::string> delivered_to(const std::string& page) {
        std::lock_guard lock(mutex);
        std::vector<std::string> texts;
        for (const auto& [wnd_id, content] : delivered) {
            if (wnd_id == page) {
                texts.push_back(content);
            }
        }
        return texts;
    }

    bool delivered_contains(const std::string& page, const std::string& part) {
        for (const auto& text : delivered_to(page)) {
            if (text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    bool app_logged(const std::string& line) {
        std::lock_guard lock(mutex);
        for (const auto& [level, text] : app_lines) {
            if (text == line) {
                return true;
            }
        }
        return false;
    }

    // The stand-in player as <exe dir>/Varnel/<version>/<player name>, with its script.
    std::filesystem::path place_player(const std::string& version, const std::string& script) {
        const auto folder = dir.path() / "Varnel" / version;
        std::filesystem::create_directories(folder);
        const auto program = folder / player_name;
        std::filesystem::copy_file(STANDIN_PLAYER, program,
                                   std::filesystem::copy_options::overwrite_existing);
        std::ofstream(folder / "standin_script.txt") << script;
        return program;
    }

    // The stand-in's record: its arguments first, then one JSON object per packet.
    static std::vector<Json::Value> record_of(const std::filesystem::path& program) {
        std::vector<Json::Value> lines;
        std::ifstream in(program.parent_path() / "standin_record.txt");
        std::string line;
        while (std::getline(in, line)) {
            Json::Value value;
            if (tovik::parse_json(line, value)) {
                lines.push_back(value);
            }
        }
        return lines;
    }

    static std::string arguments_of(const std::filesystem::path& program) {
        const auto lines = record_of(program);
        std::string joined;
        if (!lines.empty()) {
            for (const auto& argument : lines[0]["args"]) {
                joined += (joined.empty() ? "" : " ") + argument.asString();
            }
        }
        return joined;
    }

    std::string player_name;
    std::vector<std::chrono::milliseconds> sleeps;
    std::vector<int> player_modes;
};

}  // namespace player_testing
