#pragma once
// Decodes painted frames on a thread of its own and hands them to the paint sink. When
// decoding or the sink falls behind, only the newest frame of each browser waits: a newer one
// replaces it.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/logger.hpp"
#include "platform/engine/engine.hpp"

namespace engine {

class paint_decoder_t {
public:
    // Turns an encoded frame into pixels; false when it is not an image.
    using decode_fn_t = std::function<bool(const std::string& encoded, paint_frame_t& frame)>;

    paint_decoder_t(decode_fn_t decode, logger::log_fn_t log);
    ~paint_decoder_t();
    paint_decoder_t(const paint_decoder_t&) = delete;
    paint_decoder_t& operator=(const paint_decoder_t&) = delete;

    void start();
    // Drops the waiting frames and joins the thread.
    void stop();
    // Thread-safe; frames go nowhere while no sink is set.
    void set_sink(paint_sink_t sink);
    // Any thread. A newer frame of the browser replaces one that still waits to be decoded.
    void submit(browser_id_t browser, std::string encoded);
    // Drops the frame of the browser that still waits: the browser was closed or hidden.
    void forget(browser_id_t browser);

private:
    void work();

    decode_fn_t decode_;
    logger::log_fn_t log_;
    paint_sink_t sink_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<browser_id_t, std::string> waiting_;  // encoded frames
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace engine
