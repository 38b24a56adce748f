#pragma once
// What the connections of one server share across its I/O threads: how many there are, in
// all and per peer address, and how many bytes their receive buffers hold.
#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "client/server/server_config.hpp"

namespace tovik::server {

class shared_limits_t {
public:
    explicit shared_limits_t(const server_config_t& config) : config_(config) {}

    enum class admission_t {
        admitted,
        refused,        // one of a run of refusals
        first_refused,  // the first refusal since a connection was last admitted
    };
    // The peer name of connections admitted by admit_own; no address is three bytes long.
    static constexpr std::string_view own_peer = "own";

    // Counts a new connection from the peer unless a cap is reached.
    admission_t admit(const std::string& peer);
    // Counts a connection of the client's own processes in the places kept for them.
    bool admit_own();
    void release(const std::string& peer);

    // Reserves buffer bytes; false when the total would pass the cap.
    bool take_bytes(std::size_t bytes);
    void give_bytes(std::size_t bytes);

    std::size_t connections() const;
    std::size_t buffered_bytes() const { return buffered_; }

private:
    const server_config_t& config_;
    mutable std::mutex mutex_;
    std::size_t connections_ = 0;
    std::size_t own_connections_ = 0;
    std::map<std::string, std::size_t> per_peer_;
    bool refusing_ = false;
    std::atomic<std::size_t> buffered_{0};
};

}  // namespace tovik::server
