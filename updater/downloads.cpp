#include "updater/downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "foundation/text_conversion.hpp"
#include "net/http_error.hpp"
#include "updater/transfer.hpp"

namespace tovik {
namespace {

void global_init() {
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    if (!done) {
        throw http::http_error_t::from_system_error(http::error_code::internal_error);
    }
}

class multi_t {
public:
    explicit multi_t(std::size_t parallel) : handle_(curl_multi_init()) {
        if (handle_ == nullptr) {
            throw http::http_error_t::from_system_error(http::error_code::not_enough_memory);
        }
        // One connection carries every transfer when the server multiplexes; otherwise a
        // few, as a browser would open.
        curl_multi_setopt(handle_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(handle_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(parallel));
        curl_multi_setopt(handle_, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(parallel));
    }
    ~multi_t() { curl_multi_cleanup(handle_); }
    multi_t(const multi_t&) = delete;
    multi_t& operator=(const multi_t&) = delete;

    CURLM* get() const { return handle_; }

private:
    CURLM* handle_;
};

// One transfer on its way, with the descriptor of its file.
struct slot_t {
    std::size_t job = 0;
    int fd = -1;
    std::shared_ptr<transfer_t> transfer;
    std::uint64_t seen = 0;  // the attempt's body bytes when it was last looked at
};

// How often running transfers are looked at between the library's own events.
constexpr auto watch_interval = std::chrono::milliseconds(100);

// libcurl 7.88 can keep a multiplexed stream's data in its own buffers with nothing left on
// the socket to wake the poll, and leave it there until a timeout ends the attempt, although
// the server has sent everything. Pausing and resuming a transfer makes the library read it
// again; for a transfer that simply waits for its server it changes nothing.
void wake(CURL* handle) {
    curl_easy_pause(handle, CURLPAUSE_RECV);
    curl_easy_pause(handle, CURLPAUSE_CONT);
}

// The text of transfers ended by the whole update's deadline.
constexpr const char* update_deadline_error = "update deadline passed";

// Runs count transfers, made by make as room frees up, until each has ended for good or ended
// returns false. A transfer that fails an attempt goes again while it may. With update_limits,
// the transfers together end at the update's deadline.
void run_transfers(std::size_t count, std::size_t parallel,
                   const std::function<slot_t(std::size_t)>& make,
                   const std::function<bool(slot_t&, bool ok)>& ended,
                   const transfer_limits_t* update_limits = nullptr) {
    using clock = std::chrono::steady_clock;
    global_init();
    const auto began = clock::now();
    std::uint64_t ended_bytes = 0;  // received by the transfers that have ended
    multi_t multi(parallel);
    std::map<CURL*, slot_t> active;
    std::size_t next = 0;
    bool stopped = false;
    auto finish = [&](slot_t& slot, bool ok) {
        ended_bytes += slot.transfer ? slot.transfer->received() : 0;
        stopped = !ended(slot, ok) || stopped;
    };
    auto overdue = [&](clock::time_point now) {
        if (update_limits == nullptr || update_limits->update_rate == 0) {
            return false;
        }
        std::uint64_t received = ended_bytes;
        for (const auto& [handle, slot] : active) {
            received += slot.transfer->received();
        }
        const auto allowed =
            update_limits->update_grace +
            std::chrono::milliseconds(received * 1000 / update_limits->update_rate);
        return now - began > allowed;
    };
    // An attempt has ended with result: its transfer goes again, or ends for good.
    auto settle = [&](CURL* handle, CURLcode result) {
        curl_multi_remove_handle(multi.get(), handle);
        auto found = active.find(handle);
        slot_t& slot = found->second;
        bool ok = slot.transfer->end_attempt(result);
        if (!ok && slot.transfer->retryable() && !stopped) {
            curl_multi_add_handle(multi.get(), slot.transfer->begin_attempt());
            return;
        }
        slot_t done = std::move(slot);
        active.erase(found);
        finish(done, ok);
    };
    // Ends every transfer once the update is past its deadline, else the attempts that are too
    // slow, and wakes those that received nothing since the last look.
    auto look = [&](clock::time_point now) {
        std::vector<CURL*> ending;
        const bool late = overdue(now);
        for (auto& [handle, slot] : active) {
            if (late) {
                slot.transfer->give_up(update_deadline_error);
                ending.push_back(handle);
                continue;
            }
            if (slot.transfer->too_slow(now)) {
                ending.push_back(handle);
                continue;
            }
            if (slot.transfer->attempt_bytes() == slot.seen) {
                wake(handle);
            }
            slot.seen = slot.transfer->attempt_bytes();
        }
        for (CURL* handle : ending) {
            settle(handle, CURLE_OPERATION_TIMEDOUT);
        }
    };
    auto next_look = clock::now() + watch_interval;
    while (!stopped && (next < count || !active.empty())) {
        while (!stopped && active.size() < parallel && next < count) {
            slot_t slot = make(next++);
            if (!slot.transfer) {
                finish(slot, false);
                continue;
            }
            CURL* handle = slot.transfer->begin_attempt();
            curl_multi_add_handle(multi.get(), handle);
            active.emplace(handle, std::move(slot));
        }
        int running = 0;
        curl_multi_perform(multi.get(), &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE) {
                settle(message->easy_handle, message->data.result);
            }
        }
        const auto now = clock::now();
        if (now >= next_look) {
            look(now);
            next_look = now + watch_interval;
        }
        // A slot freed just now is filled before waiting: against a server that takes a while
        // to answer, the poll could otherwise sleep until another transfer moves.
        const bool room = active.size() < parallel && next < count;
        if (!stopped && !active.empty() && !room) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(next_look - now).count();
            curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(std::max<long>(wait, 0)),
                            nullptr);
        }
    }
    for (auto& [handle, slot] : active) {
        curl_multi_remove_handle(multi.get(), handle);
        if (slot.fd >= 0) {
            close(slot.fd);
        }
    }
}

}  // namespace

void download_files_in_parallel(const std::vector<download_job_t>& jobs,
                                const download_events_t& events, const transfer_limits_t& limits) {
    auto make = [&](std::size_t job) {
        slot_t slot;
        slot.job = job;
        if (events.started) {
            events.started(job);
        }
        slot.fd = open(jobs[job].file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (slot.fd >= 0) {
            slot.transfer =
                std::make_shared<transfer_t>(wide_to_utf8(jobs[job].url), slot.fd, limits.file_cap,
                                             limits.file_deadline, limits);
        }
        return slot;
    };
    auto ended = [&](slot_t& slot, bool ok) {
        download_outcome_t outcome;
        if (!slot.transfer) {
            outcome.error = "write file error[" + std::to_string(errno) + "]";
        } else if (ok) {
            outcome.crc = slot.transfer->crc();
        } else {
            outcome.error = slot.transfer->error();
        }
        if (slot.fd >= 0 && close(slot.fd) != 0 && ok) {
            outcome.error = "write file error[" + std::to_string(errno) + "]";
            ok = false;
        }
        slot.fd = -1;
        outcome.ok = ok;
        outcome.attempts = slot.transfer ? slot.transfer->attempts() : 0;
        return events.finished(slot.job, outcome);
    };
    run_transfers(jobs.size(), limits.parallel, make, ended, &limits);
}

body_t fetch_capped(const std::wstring& url, const transfer_limits_t& limits) {
    return fetch_if_changed(url, {}, {}, limits).body;
}

manifest_answer_t fetch_if_changed(const std::wstring& url, const std::string& etag,
                                   const std::string& last_modified,
                                   const transfer_limits_t& limits) {
    auto transfer = std::make_shared<transfer_t>(wide_to_utf8(url), -1, limits.manifest_cap,
                                                 limits.manifest_deadline, limits);
    transfer->ask_if_changed(etag, last_modified);
    bool fetched = false;
    run_transfers(
        1, 1,
        [&](std::size_t) {
            return slot_t{0, -1, transfer};
        },
        [&](slot_t&, bool ok) {
            fetched = ok;
            return true;
        });
    if (!fetched) {
        throw std::runtime_error(transfer->error());
    }
    manifest_answer_t answer;
    answer.unchanged = transfer->unchanged();
    answer.body.assign(transfer->body().begin(), transfer->body().end());
    answer.etag = transfer->answer().etag;
    answer.last_modified = transfer->answer().last_modified;
    return answer;
}

}  // namespace tovik
