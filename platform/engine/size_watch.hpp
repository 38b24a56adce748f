#pragma once
// Which browsers still wait for a painted frame at the size they were last given. After a
// resize Chromium may keep sending frames of the old size, or none, for a page that does not
// change: the window would show the old picture until the page paints again. While a browser
// waits, frames of another size are stale and are not shown, and the engine asks for a fresh
// picture a limited number of times. Thread-safe: frames arrive on the reader thread.
#include <map>
#include <mutex>
#include <optional>

#include "platform/engine/engine.hpp"

namespace engine {

struct frame_size_t {
    int width = 0;
    int height = 0;
    friend bool operator==(const frame_size_t&, const frame_size_t&) = default;
};

class size_watch_t {
public:
    // How many fresh pictures are asked for before frames of any size are shown again.
    static constexpr int default_attempts = 40;

    explicit size_watch_t(int attempts = default_attempts) : attempts_(attempts) {}

    // From now on the browser waits for a frame of this size.
    void await(browser_id_t browser, frame_size_t size);
    // A frame of the browser came from the page's own painting: false when it is stale (the
    // browser waits for another size). A frame of the awaited size ends the wait.
    bool accept(browser_id_t browser, frame_size_t size);
    // A picture the engine asked for came: true when it ends the wait, so that it is shown;
    // false when the browser waits for nothing (a newer frame came first) or for another size.
    bool fulfils(browser_id_t browser, frame_size_t size);
    // The size to ask a fresh picture for, counting the attempt; none when the browser waits
    // for nothing, or when the attempts ran out (then frames of any size are shown again).
    std::optional<frame_size_t> next_attempt(browser_id_t browser);
    void forget(browser_id_t browser);

private:
    struct waiting_t {
        frame_size_t size;
        int attempts = 0;
    };

    const int attempts_;
    std::mutex mutex_;
    std::map<browser_id_t, waiting_t> waiting_;
};

}  // namespace engine
