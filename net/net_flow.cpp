/*
 * Turns the sockets of the watched process into per-second byte rates. The socket watcher reports
 * each socket on every pass to update_record, which keeps one record per connection under the
 * process name, holding the byte growth since the previous report. When a pass ends, compute_rates
 * adds up those windows and divides by the pass length. A scheduled sweep drops records that have
 * gone stale and tells the sniffer to forget them. Only the watched name ever gets an entry in
 * rates_, which is why every other process is ignored.
 */
#include "net/net_flow.hpp"

#include <arpa/inet.h>

#include <cstdio>

#include "foundation/log_format.hpp"
#include "net/socket_table.hpp"

namespace net {

namespace {

// Default tick when none is injected: milliseconds of a monotonic clock, so the record ages
// compared in sweep do not jump when the wall clock is changed.
std::uint64_t steady_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::string address_text(std::uint32_t addr) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr in{addr};
    inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

// Two decimals, so a rate of 1234.5 prints as "1234.50 bytes/s".
std::string rate_text(float rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f bytes/s", static_cast<double>(rate));
    return text;
}

}  // namespace

// The socket watcher gets the same pass length that compute_rates later divides by, so the sums of
// one pass and its seconds stay in step.
net_flow_t::net_flow_t(logger::log_fn_t log, task::scheduler_t& scheduler, std::string watched_name,
                       process_fns_t process, timing_t timing, tick_fn_t tick,
                       std::size_t sniffer_bound)
    : log_(std::move(log)),
      scheduler_(scheduler),
      watched_name_(std::move(watched_name)),
      process_(std::move(process)),
      timing_(timing),
      tick_(tick ? std::move(tick) : steady_ms),
      sniffer_(std::make_unique<packet_sniffer_t>(log_, sniffer_bound)),
      connection_(std::make_unique<socket_watcher_t>(
          watched_name_, process_.find_pid,
          socket_watcher_t::timing_t{timing_.absent_retry, timing_.pass})),
      sweep_guard_(std::make_shared<sweep_guard_t>()) {
    // The scheduled sweep reaches this object only through this pointer, and only while holding
    // the guard's mutex.
    sweep_guard_->owner = this;
    // The rates read 0 from the start, whether or not the monitor ever sees the player.
    rates_.emplace(watched_name_, std::make_pair(0.0f, 0.0f));
}

net_flow_t::~net_flow_t() {
    {
        std::lock_guard lock(sweep_guard_->mutex);
        // Clearing the pointer under the mutex waits for a sweep that is running right now, and
        // makes every later run of the task leave this object alone.
        sweep_guard_->owner = nullptr;
    }
    // The watcher's callbacks capture this, so it is stopped here in the destructor.
    connection_->stop();
}

bool net_flow_t::start() {
    const auto sweep_every = std::chrono::duration_cast<task::ticks_t>(timing_.sweep);
    // The first sweep runs after first_sweep (30 s by default). While the owner lives each run
    // returns the sweep interval, and once the owner is gone it returns zero.
    scheduler_.schedule(scheduler_.now() + timing_.first_sweep,
                        [guard = sweep_guard_, sweep_every]() -> task::ticks_t {
                            std::lock_guard lock(guard->mutex);
                            if (guard->owner == nullptr) {
                                return task::ticks_t::zero();
                            }
                            guard->owner->sweep();
                            return sweep_every;
                        });
    log_format(log_, logger::level_t::trace, "net_flow start...");
    // Both socket callbacks lead to update_record and the third runs compute_rates. All callbacks
    // are set before connection_->start(), so no report of the first pass is lost.
    connection_->set_callbacks([this](const watched_socket_t& conn) { update_record(conn); },
                               [this](const watched_socket_t& conn) { update_record(conn); },
                               [this] { compute_rates(); });
    // Rates of a player that has gone would otherwise stay at their last value for good.
    connection_->set_absent_callback([this] {
        std::lock_guard lock(rates_mutex_);
        rates_[watched_name_] = {0.0f, 0.0f};
    });
    connection_->start();
    sniffer_->start();
    return true;
}

void net_flow_t::stop() {
    log_format(log_, logger::level_t::trace, "net_flow stop");
    connection_->stop();
}

std::optional<std::pair<float, float>> net_flow_t::rates() const {
    std::lock_guard lock(rates_mutex_);
    auto found = rates_.find(watched_name_);
    if (found == rates_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The rates map doubles as the filter: a socket whose process name has no rates entry is dropped
// before any work is done. The rates lock is released before the records lock is taken, so the two
// are never held at once.
void net_flow_t::update_record(const watched_socket_t& conn) {
    const std::string name = process_.name_of ? process_.name_of(conn.pid) : std::string();
    {
        std::lock_guard lock(rates_mutex_);
        if (!rates_.contains(name)) {
            return;
        }
    }
    record_t record;
    record.process_name = name;
    record.pid = conn.pid;
    record.state_text = conn.protocol == protocol_tcp ? tcp_state_text(conn.state) : "";
    record.protocol_text = conn.protocol == protocol_tcp ? "TCP" : "UDP";
    record.last_seen = tick_();
    record.conn = conn;
    // counted starts as a copy of the socket with zeroed counters, and lookup then fills in the
    // sniffer's cumulative counts. The window is the growth since the last report, for example
    // 6000 - 1000 = 5000 bytes. A connection seen for the first time keeps a window of 0.
    record.counted = conn;
    record.counted.bytes_up = record.counted.bytes_down = 0;
    record.counted.packets_up = record.counted.packets_down = 0;
    sniffer_->lookup(record.counted);
    record.local_text = address_text(conn.local_addr);
    record.remote_text = address_text(conn.remote_addr);

    std::lock_guard lock(records_mutex_);
    auto& list = records_[name];
    for (auto& old : list) {
        if (old.conn.local_addr == conn.local_addr && old.conn.remote_addr == conn.remote_addr &&
            old.conn.local_port == conn.local_port && old.conn.remote_port == conn.remote_port) {
            // Unsigned differences stay right when a 32-bit counter wraps.
            record.window_up = record.counted.bytes_up - old.counted.bytes_up;
            record.window_down = record.counted.bytes_down - old.counted.bytes_down;
            // Replacing the whole record also refreshes last_seen, which sweep uses to judge age.
            old = record;
            return;
        }
    }
    list.push_back(record);
}

// With a pass of 5 s and windows of 30000 and 20000 bytes up, the rate is 50000 / 5 = 10000
// bytes/s. A name whose list is empty still gets (0, 0). Rates are first computed under the
// records lock and only then stored under the rates lock.
void net_flow_t::compute_rates() {
    const float seconds = std::chrono::duration<float>(timing_.pass).count();
    std::map<std::string, std::pair<float, float>> computed;
    {
        std::lock_guard lock(records_mutex_);
        for (auto& [name, list] : records_) {
            double up = 0;
            double down = 0;
            for (auto& record : list) {
                up += record.window_up;
                down += record.window_down;
                // A window counts once: a record the pass did not refresh adds nothing more.
                record.window_up = record.window_down = 0;
            }
            computed[name] = {static_cast<float>(up / seconds), static_cast<float>(down / seconds)};
        }
    }
    for (const auto& [name, rate] : computed) {
        {
            std::lock_guard lock(rates_mutex_);
            auto found = rates_.find(name);
            if (found == rates_.end()) {
                continue;
            }
            found->second = rate;
        }
        log_format(log_, logger::level_t::debug, "the process[%s]:up= %s,down= %s", name,
                   rate_text(rate.first), rate_text(rate.second));
    }
}

// A record survives only if can_query exists and says yes, and it was seen within keep. With keep
// at 10000 ms, a record last seen at 100000 is dropped once now reaches 110001. The sniffer
// entries are removed after the records lock is released, so that lock never nests with the
// sniffer's.
void net_flow_t::sweep() {
    const std::uint64_t now = tick_();
    std::vector<watched_socket_t> gone;
    {
        std::lock_guard lock(records_mutex_);
        for (auto& [name, list] : records_) {
            std::erase_if(list, [&](const record_t& record) {
                const bool alive = process_.can_query && process_.can_query(record.pid);
                const bool fresh =
                    now - record.last_seen <= static_cast<std::uint64_t>(timing_.keep.count());
                if (alive && fresh) {
                    return false;
                }
                // The sniffer knows an unconnected UDP socket by the peer it last saw.
                gone.push_back(record.counted);
                return true;
            });
        }
    }
    for (const auto& conn : gone) {
        sniffer_->remove(conn);
    }
}

// A flat copy of every record, in the name order of the map.
std::vector<net_flow_t::record_t> net_flow_t::records() const {
    std::lock_guard lock(records_mutex_);
    std::vector<record_t> all;
    for (const auto& [name, list] : records_) {
        all.insert(all.end(), list.begin(), list.end());
    }
    return all;
}

}  // namespace net
