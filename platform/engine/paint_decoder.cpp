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

void paint_decoder_t::submit(browser_id_t browser, std::string encoded, ack_fn_t ack) {
    ack_fn_t replaced;
    {
        std::lock_guard lock(mutex_);
        waiting_t& slot = waiting_[browser];
        replaced = std::exchange(slot.ack, std::move(ack));
        slot.encoded = std::move(encoded);
    }
    wake_.notify_one();
    // Acknowledged even though never shown: the browser only sends more once it has an ack.
    if (replaced) {
        replaced();
    }
}

void paint_decoder_t::forget(browser_id_t browser) {
    ack_fn_t dropped;
    {
        std::lock_guard lock(mutex_);
        const auto found = waiting_.find(browser);
        if (found == waiting_.end()) {
            return;
        }
        dropped = std::move(found->second.ack);
        waiting_.erase(found);
    }
    if (dropped) {
        dropped();
    }
}

void paint_decoder_t::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) {
            return;
        }
        // Frames arrive paced by their acks, so serving the lowest browser first starves none.
        auto next = waiting_.begin();
        const browser_id_t browser = next->first;
        waiting_t frame = std::move(next->second);
        waiting_.erase(next);
        paint_sink_t sink = sink_;
        lock.unlock();

        paint_frame_t painted;
        painted.browser = browser;
        try {
            if (sink && decode_(frame.encoded, painted)) {
                sink(std::move(painted));
            }
        } catch (const std::exception& error) {
            log_format(log_, logger::level_t::error, "engine: painting: %s", error.what());
        }
        if (frame.ack) {
            frame.ack();
        }
        lock.lock();
    }
}

}  // namespace engine
