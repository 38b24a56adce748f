/*
 * Gives each test a fresh control_channel_t wired to fakes. Its log lines, its events turned into
 * short strings, and the system hooks for player checks, kills and sleeps all land in members
 * guarded by mutex_, since the channel may call them from its own threads. Tests read these back
 * through events, has_event and logged, or lock mutex_ themselves. A test sets running_for_checks
 * before asking the channel to stop the player.
 */
#pragma once
// A control channel on loopback whose logs, events and waits are recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "client/player/control_channel.hpp"
#include "foundation/json_text.hpp"
#include "tests/player/loopback_peer.hpp"

namespace player_testing {

class channel_fixture_t : public ::testing::Test {
protected:
    using level_t = logger::level_t;

    tovik::player::channel_system_t make_system() {
        tovik::player::channel_system_t system;
        // Every port reads as free, so only binding decides which port the channel takes.
        system.port_listening = [](std::uint16_t) { return false; };
        // With running_for_checks at 3, checks one to three find the player running and the fourth
        // finds it gone.
        system.player_running = [this] {
            std::lock_guard lock(mutex_);
            return ++running_checks <= running_for_checks;
        };
        system.kill_player = [this] {
            std::lock_guard lock(mutex_);
            ++kills;
        };
        // Records the wait instead of sleeping, so the stop paths cost no real time.
        system.sleep = [this](std::chrono::milliseconds duration) {
            std::lock_guard lock(mutex_);
            sleeps.push_back(duration);
        };
        return system;
    }

    tovik::player::channel_events_t make_events() {
        tovik::player::channel_events_t events;
        events.status = [this](const Json::Value& status) {
            note("status:" + tovik::to_compact_json(status));
        };
        events.connection_lost = [this](const tovik::player::connection_loss_t& loss) {
            // A loss becomes "lost:client" or "lost:player", with ":stranger" added when the
            // connection was not the player's.
            note(std::string("lost:") + (loss.closed_by_client ? "client" : "player") +
                 (loss.player ? "" : ":stranger"));
        };
        events.connection_state = [this](bool connected) {
            note(std::string("state:") + (connected ? "up" : "down"));
        };
        events.quality_report = [this](const std::string& report) { note("quality:" + report); };
        return events;
    }

    void note(const std::string& event) {
        std::lock_guard lock(mutex_);
        events_seen.push_back(event);
    }

    // Returns a copy taken under the lock, so callers can inspect it while the channel keeps
    // adding.
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_seen;
    }

    bool has_event(const std::string& event) {
        std::lock_guard lock(mutex_);
        return std::find(events_seen.begin(), events_seen.end(), event) != events_seen.end();
    }

    bool logged(level_t level, const std::string& line) {
        std::lock_guard lock(mutex_);
        return std::find(lines.begin(), lines.end(), std::make_pair(level, line)) != lines.end();
    }

    logger::log_fn_t recorded_log() {
        return [this](level_t level, const std::string& line) {
            std::lock_guard lock(mutex_);
            lines.emplace_back(level, line);
        };
    }

    std::mutex mutex_;
    std::vector<std::pair<level_t, std::string>> lines;
    std::vector<std::string> events_seen;
    std::size_t running_checks = 0;
    std::size_t kills = 0;
    std::vector<std::chrono::milliseconds> sleeps;
    std::size_t running_for_checks = 0;  // checks that still find the player running
    // Declared last, so it is built after, and destroyed before, the mutex and vectors its
    // callbacks write to.
    tovik::player::control_channel_t channel{recorded_log(), make_events(), make_system()};
};

}  // namespace player_testing
