/*
 * Decodes frames on a single worker thread. submit and submit_picture keep only the newest encoded
 * frame per browser in waiting_ under mutex_ and wake the worker. The worker takes the lowest
 * browser id, decodes without the lock and passes the result to a copy of the sink. The worker
 * also watches runs_ and calls on_quiet_ once for each run that has gone quiet. painting_,
 * forgotten_ and delivered_ let forget() keep a forgotten browser's frame out of the sink. stop
 * clears all waiting state and joins, and the destructor calls it.
 */
#include "platform/engine/paint_decoder.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "foundation/log_format.hpp"

namespace engine {

paint_decoder_t::paint_decoder_t(decode_fn_t decode, logger::log_fn_t log, quiet_fn_t on_quiet,
                                 std::chrono::milliseconds quiet_after)
    : decode_(std::move(decode)),
      log_(std::move(log)),
      on_quiet_(std::move(on_quiet)),
      quiet_after_(quiet_after) {}

paint_decoder_t::~paint_decoder_t() {
    stop();
}

void paint_decoder_t::start() {
    std::lock_guard lock(mutex_);
    // A second start while the worker runs does nothing.
    if (worker_.joinable()) {
        return;
    }
    // Reset so that a start after stop runs the loop again.
    stopping_ = false;
    worker_ = std::thread([this] { work(); });
}

void paint_decoder_t::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
        runs_.clear();
    }
    // Wakes the worker so it sees stopping_ and returns; stop on a decoder never started only sets
    // the flag.
    wake_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void paint_decoder_t::set_sink(paint_sink_t sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void paint_decoder_t::submit(browser_id_t browser, std::string encoded) {
    {
        std::lock_guard lock(mutex_);
        // Replaces a frame still waiting: frames A then B before the worker wakes decode only B.
        waiting_[browser] = std::move(encoded);
        run_t& run = runs_[browser];
        ++run.submitted;
        ++run.frames;
        run.last = std::chrono::steady_clock::now();
    }
    wake_.notify_one();
}

void paint_decoder_t::submit_picture(browser_id_t browser, std::string encoded) {
    {
        std::lock_guard lock(mutex_);
        waiting_[browser] = std::move(encoded);
    }
    wake_.notify_one();
}

unsigned long paint_decoder_t::submitted(browser_id_t browser) {
    std::lock_guard lock(mutex_);
    const auto run = runs_.find(browser);
    // 0 for a browser never submitted or already forgotten.
    return run == runs_.end() ? 0 : run->second.submitted;
}

void paint_decoder_t::forget(browser_id_t browser) {
    std::unique_lock lock(mutex_);
    waiting_.erase(browser);
    runs_.erase(browser);
    if (painting_ == browser) {
        // A frame being decoded is dropped; one already in the sink is waited for (unless the
        // sink itself forgets), so that nothing of the browser is painted after this returns.
        forgotten_ = true;
        // On the worker thread itself, for example when the sink or on_quiet_ calls forget,
        // waiting would never end, so only the flag is set.
        if (std::this_thread::get_id() != worker_.get_id()) {
            // Releases mutex_ while waiting; woken by the notify after the sink returns.
            delivered_.wait(lock, [&] { return painting_ != browser; });
        }
    }
}

std::optional<browser_id_t> paint_decoder_t::ended_run(
    std::chrono::steady_clock::time_point now, std::chrono::steady_clock::time_point& next) {
    next = std::chrono::steady_clock::time_point::max();
    // Without a callback no run is ever reported, though runs_ still counts frames.
    if (!on_quiet_) {
        return std::nullopt;
    }
    for (auto& [browser, run] : runs_) {
        if (run.frames < 2) {
            continue;
        }
        const auto ends = run.last + quiet_after_;
        // With quiet_after 200 ms and the last frame at t, the run ends at t+200 ms; resetting
        // frames reports it once, and a later submit starts a new run from 1.
        if (ends <= now) {
            run.frames = 0;
            return browser;
        }
        // The earliest end of the runs still going, which work waits until.
        next = std::min(next, ends);
    }
    return std::nullopt;
}

void paint_decoder_t::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        std::chrono::steady_clock::time_point next;
        if (const auto quiet = ended_run(std::chrono::steady_clock::now(), next)) {
            // Unlocked so the callback may submit or forget without blocking on mutex_.
            lock.unlock();
            try {
                on_quiet_(*quiet);
            } catch (const std::exception& error) {
                log_format(log_, logger::level_t::error, "engine: painting: %s", error.what());
            }
            lock.lock();
            // Looks again at once, as another run may also have ended.
            continue;
        }
        if (waiting_.empty() && !stopping_) {
            if (next == std::chrono::steady_clock::time_point::max()) {
                wake_.wait(lock);
            } else {
                // Wakes when the earliest run ends even if no frame arrives.
                wake_.wait_until(lock, next);
            }
            continue;
        }
        if (stopping_) {
            return;
        }
        // Only the newest frame of each browser waits, so serving the lowest browser first
        // starves none.
        auto waiting = waiting_.begin();
        const browser_id_t browser = waiting->first;
        std::string encoded = std::move(waiting->second);
        waiting_.erase(waiting);
        // Copied so set_sink may change the sink while this frame decodes unlocked.
        paint_sink_t sink = sink_;
        painting_ = browser;
        forgotten_ = false;
        lock.unlock();

        paint_frame_t painted;
        painted.browser = browser;
        try {
            // With no sink, or when decode says it is no image, the frame is dropped.
            if (sink && decode_(encoded, painted)) {
                // Checked after decoding, so a forget during decoding drops the frame; a forget
                // after this check waits until the sink returns.
                lock.lock();
                const bool forgotten = forgotten_;
                lock.unlock();
                if (!forgotten) {
                    sink(std::move(painted));
                }
            }
        } catch (const std::exception& error) {
            log_format(log_, logger::level_t::error, "engine: painting: %s", error.what());
        }
        // Reached after an exception too, so forget is never left waiting on a frame that failed.
        lock.lock();
        painting_.reset();
        delivered_.notify_all();
    }
}

}  // namespace engine
