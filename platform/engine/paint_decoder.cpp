#include "platform/engine/paint_decoder.hpp"

#include <exception>
#include <utility>

#include "foundation/log_format.hpp"

namespace engine {

paint_decoder_t::paint_decoder_t(decode_fn_t decode, logger::log_fn_t log)
    : decode_(std::move(decode)), log_(std::move(log)) {}

paint_decoder_t::~paint_decoder_t() {
    stop();
}

void paint_decoder_t::start() {
    std::lock_guard lock(mutex_);
    if (worker_.joinable()) {
        return;
    }
    stopping_ = false;
    worker_ = std::thread([this] { work(); });
}

void paint_decoder_t::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
    }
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
        waiting_[browser] = std::move(encoded);
    }
    wake_.notify_one();
}

void paint_decoder_t::forget(browser_id_t browser) {
    std::lock_guard lock(mutex_);
    waiting_.erase(browser);
}

void paint_decoder_t::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) {
            return;
        }
        // Only the newest frame of each browser waits, so serving the lowest browser first
        // starves none.
        auto next = waiting_.begin();
        const browser_id_t browser = next->first;
        std::string encoded = std::move(next->second);
        waiting_.erase(next);
        paint_sink_t sink = sink_;
        lock.unlock();

        paint_frame_t painted;
        painted.browser = browser;
        try {
            if (sink && decode_(encoded, painted)) {
                sink(std::move(painted));
            }
        } catch (const std::exception& error) {
            log_format(log_, logger::level_t::error, "engine: painting: %s", error.what());
        }
        lock.lock();
    }
}

}  // namespace engine
