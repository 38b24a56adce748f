#pragma once
// Decodes painted frames on a thread of its own and hands them to the paint sink. When
// decoding or the sink falls behind, only the newest frame of each browser waits: a newer one
// replaces it. When a browser's frames stop after a run of them, it says so once: Chromium
// drops a frame it captures while earlier ones still wait for their acknowledgement and never
// sends it later, so the last change of a run may be missing and has to be asked for.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "foundation/logger.hpp"
#include "platform/engine/engine.hpp"

namespace engine {

class paint_decoder_t {
public:
    // Turns an encoded frame into pixels; false when it is not an image.
    using decode_fn_t = std::function<bool(const std::string& encoded, paint_frame_t& frame)>;
    // Called on the decoder's thread.
    using quiet_fn_t = std::function<void(browser_id_t browser)>;

    // A run is two frames or more (one alone is the answer to a picture asked for); it has
    // ended when no frame came for quiet_after.
    paint_decoder_t(decode_fn_t decode, logger::log_fn_t log, quiet_fn_t on_quiet = {},
                    std::chrono::milliseconds quiet_after = std::chrono::milliseconds(200));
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
    // A picture asked for: shown like a frame, but not counted in a run.
    void submit_picture(browser_id_t browser, std::string encoded);
    // How many frames of the browser were submitted so far.
    unsigned long submitted(browser_id_t browser);
    // Drops the browser's frames: the browser was closed or hidden. None reaches the sink
    // after this returns; it may wait for one the sink is taking.
    void forget(browser_id_t browser);

private:
    struct run_t {
        unsigned long submitted = 0;
        int frames = 0;  // since the run began
        std::chrono::steady_clock::time_point last;
    };

    void work();
    // The browser whose run has ended, if any; when it ends next otherwise.
    std::optional<browser_id_t> ended_run(std::chrono::steady_clock::time_point now,
                                          std::chrono::steady_clock::time_point& next);

    decode_fn_t decode_;
    logger::log_fn_t log_;
    quiet_fn_t on_quiet_;
    std::chrono::milliseconds quiet_after_;
    paint_sink_t sink_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<browser_id_t, std::string> waiting_;  // encoded frames
    std::map<browser_id_t, run_t> runs_;
    std::optional<browser_id_t> painting_;  // the browser whose frame is being decoded
    bool forgotten_ = false;                // that browser was forgotten meanwhile
    std::condition_variable delivered_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace engine
