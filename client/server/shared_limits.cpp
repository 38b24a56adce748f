/*
 * Keeps the connection counts under one mutex, so admit and release may come from any I/O thread.
 * The buffer byte total is a separate atomic, changed without the lock. Each admitted connection
 * must be released once, under the peer name it was admitted with. own_peer names connections
 * counted by admit_own, which sit outside both the total and the per-peer caps.
 */
#include "client/server/shared_limits.hpp"

namespace tovik::server {

shared_limits_t::admission_t shared_limits_t::admit(const std::string& peer) {
    std::lock_guard lock(mutex_);
    // operator[] inserts a zero count for a new peer, and the refusal path erases it again.
    auto& from_peer = per_peer_[peer];
    if (connections_ >= config_.max_connections || from_peer >= config_.max_connections_per_peer) {
        if (from_peer == 0) {
            per_peer_.erase(peer);
        }
        // For example, three refusals in a row give first_refused, refused, refused; an admission
        // starts a new run.
        const bool first = !refusing_;
        refusing_ = true;
        return first ? admission_t::first_refused : admission_t::refused;
    }
    ++from_peer;
    ++connections_;
    refusing_ = false;
    return admission_t::admitted;
}

bool shared_limits_t::admit_own() {
    std::lock_guard lock(mutex_);
    if (own_connections_ >= config_.own_connections) {
        return false;
    }
    ++own_connections_;
    return true;
}

void shared_limits_t::release(const std::string& peer) {
    std::lock_guard lock(mutex_);
    if (peer == own_peer) {
        --own_connections_;
        return;
    }
    const auto found = per_peer_.find(peer);
    // Releasing an unknown peer changes nothing.
    if (found == per_peer_.end()) {
        return;
    }
    if (--found->second == 0) {
        per_peer_.erase(found);
    }
    --connections_;
}

bool shared_limits_t::take_bytes(std::size_t bytes) {
    std::size_t held = buffered_.load();
    // If another thread changed the total, the failed exchange reloads held and the cap is checked
    // again. Reservations made together therefore never push the total past max_buffered_bytes.
    do {
        if (held + bytes > config_.max_buffered_bytes) {
            return false;
        }
    } while (!buffered_.compare_exchange_weak(held, held + bytes));
    return true;
}

void shared_limits_t::give_bytes(std::size_t bytes) {
    buffered_ -= bytes;
}

std::size_t shared_limits_t::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

}  // namespace tovik::server
