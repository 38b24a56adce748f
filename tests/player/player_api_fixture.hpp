#pragma once
// The command API object with its queues running, a player name of the test's own and helpers
// to place the stand-in player where the launch looks for it.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/api/player_commands.hpp"
#include "foundation/json_text.hpp"
#include "foundation/whole_file.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/player/loopback_peer.hpp"

namespace player_testing {

class player_api_fixture_t : public testing_support::api_fixture_t {
protected:
    player_api_fixture_t() : api_fixture_t(recording_machine(this)) {
        player_name = machine.player_name;
        api->start_queues();
    }

    // A player name of the test's own; pauses and player modes are recorded, and pauses made
    // only when real_pauses is set.
    static tovik::api_machine_t recording_machine(player_api_fixture_t* self) {
        static std::atomic<int> counter{0};
        tovik::api_machine_t machine;
        machine.player_name = "skv" + std::to_string(::getpid()) + "_V" + std::to_string(counter++);
        machine.sleep = [self](std::chrono::milliseconds duration) {
            {
                std::lock_guard lock(self->mutex);
                self->sleeps.push_back(duration);
            }
            if (self->real_pauses) {
                std::this_thread::sleep_for(duration);
            }
        };
        machine.post_player_mode = [self](int mode) {
            std::lock_guard lock(self->mutex);
            self->player_modes.push_back(mode);
        };
        machine.shell_open = [](const std::string&) { return 0; };
        return machine;
    }

    // A fresh command API object after the test changed the machine.
    void restart() {
        start();
        api->start_queues();
    }

    tovik::player_commands_t& player_group() { return api->player(); }
    tovik::player::control_channel_t& channel() { return player_group().channel(); }
    std::uint16_t port() { return channel().port(); }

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
    std::atomic<bool> real_pauses{false};
    std::vector<std::chrono::milliseconds> sleeps;
    std::vector<int> player_modes;
};

}  // namespace player_testing
