#include "updater/downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <stdexcept>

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
};

// Runs count transfers, made by make as room frees up, until each has ended for good or ended
// returns false. A transfer that fails an attempt goes again while it may.
void run_transfers(std::size_t count, std::size_t parallel,
                   const std::function<slot_t(std::size_t)>& make,
                   const std::function<bool(slot_t&, bool ok)>& ended) {
    global_init();
    multi_t multi(parallel);
    std::map<CURL*, slot_t> active;
    std::size_t next = 0;
    bool stopped = false;
    auto finish = [&](slot_t& slot, bool ok) { stopped = !ended(slot, ok) || stopped; };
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
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* handle = message->easy_handle;
            CURLcode result = message->data.result;
            curl_multi_remove_handle(multi.get(), handle);
            auto found = active.find(handle);
            slot_t& slot = found->second;
            bool ok = slot.transfer->end_attempt(result);
            if (!ok && slot.transfer->retryable() && !stopped) {
                curl_multi_add_handle(multi.get(), slot.transfer->begin_attempt());
                continue;
            }
            slot_t done = std::move(slot);
            active.erase(found);
            finish(done, ok);
        }
        if (!stopped && !active.empty()) {
            curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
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
            // Write-back starts now, so that the one flush before replacing finds little left.
            sync_file_range(slot.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        } else {
            outcome.error = slot.transfer->error();
        }
        if (slot.fd >= 0 && close(slot.fd) != 0 && ok) {
            outcome.error = "write file error[" + std::to_string(errno) + "]";
            ok = false;
        }
        slot.fd = -1;
        outcome.ok = ok;
        return events.finished(slot.job, outcome);
    };
    run_transfers(jobs.size(), limits.parallel, make, ended);
}

body_t fetch_capped(const std::wstring& url, const transfer_limits_t& limits) {
    auto transfer = std::make_shared<transfer_t>(wide_to_utf8(url), -1, limits.manifest_cap,
                                                 limits.manifest_deadline, limits);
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
    return body_t(transfer->body().begin(), transfer->body().end());
}

}  // namespace tovik
