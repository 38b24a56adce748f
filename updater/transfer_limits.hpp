#pragma once
// How long and how large the updater's transfers may get, so that no server, slow or hostile,
// can keep an update waiting forever or fill memory or disk; and the proxy they go through.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/proxy_route.hpp"

namespace tovik {

struct transfer_limits_t {
    // An attempt fails when it cannot connect within this time.
    std::chrono::milliseconds connect_timeout{60000};
    // An attempt fails when it receives fewer body bytes per second than this over
    // low_speed_time (waiting for the answer included); a full stall therefore ends after
    // low_speed_time, as a receive time-out would.
    long low_speed_bytes = 1024;
    std::chrono::seconds low_speed_time{60};
    // Each attempt ends by this deadline whatever it receives.
    std::chrono::milliseconds manifest_deadline{std::chrono::minutes(3)};
    std::chrono::milliseconds file_deadline{std::chrono::hours(1)};
    // The files of one update, all together, have a deadline that scales with their size:
    // update_grace plus one second for every update_rate bytes received. A large update on a
    // slow line has the time it needs, while a server that trickles (which each attempt's
    // speed limit lets through) ends the update within minutes instead of hours; the update
    // then fails as a failed download does.
    std::chrono::milliseconds update_grace{std::chrono::minutes(5)};
    std::uint64_t update_rate = 16 * 1024;
    // Larger bodies are refused: a manifest is a list of names, a file fits a file system.
    std::size_t manifest_cap = 16u << 20;
    std::uint64_t file_cap = std::uint64_t{4} << 30;
    // Attempts per transfer; a later attempt continues where the last one broke off.
    int attempts = 3;
    // Transfers at once, and connections to one server when it offers no multiplexing.
    std::size_t parallel = 6;
    // The certificate authorities https servers are checked against (a PEM file); empty for
    // the system's. Tests name their own, for servers on loopback.
    std::string trusted_certificates;
    // Direct unless set ([update] proxy, else the environment's variables).
    http::proxy_route_t proxy;
};

}  // namespace tovik
