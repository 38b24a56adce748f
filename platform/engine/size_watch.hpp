#pragma once
// Which browsers still wait for a settled picture at the size they were last given. After a
// resize or a restart of painting Chromium may keep sending frames of the old size, a frame
// whose tiles are not all drawn yet, or no frame at all for a page that does not change: the
// window would show that picture until the page paints again. While a browser waits, frames
// of another size are stale and are not shown, and the engine asks for pictures of the page
// until two in a row are the same, or until the page shows it paints by itself.
// Thread-safe: frames arrive on the reader thread, pictures asked for on the UI thread.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/engine/engine.hpp"

namespace engine {

struct frame_size_t {
    int width = 0;
    int height = 0;
    friend bool operator==(const frame_size_t&, const frame_size_t&) = default;
};

class size_watch_t {
public:
    // How many pictures are asked for before frames of any size are shown again.
    static constexpr int default_attempts = 40;
    // Frames of the awaited size the page paints by itself that end the wait: it is painting,
    // and its next change comes as a frame too.
    static constexpr int painting_frames = 3;

    // A picture asked for: its size, and how many frames had come when it was asked for.
    struct request_t {
        frame_size_t size;
        int frames = 0;
    };

    explicit size_watch_t(int attempts = default_attempts) : attempts_(attempts) {}

    // From now on the browser waits for a settled picture of this size.
    void await(browser_id_t browser, frame_size_t size);
    // A frame the page painted by itself: false when it is stale (of another size than awaited).
    bool accept(browser_id_t browser, frame_size_t size);
    // The picture to ask for next, counting the attempt; none when the browser waits for
    // nothing, or when the attempts ran out (then frames of any size are shown again).
    std::optional<request_t> next_attempt(browser_id_t browser);
    // A picture asked for came: true when it is to be shown (of the awaited size, and no frame
    // came since it was asked for). Two pictures in a row that are the same end the wait.
    bool take_picture(browser_id_t browser, const request_t& request, frame_size_t size,
                      const std::string& picture);
    void forget(browser_id_t browser);

private:
    struct waiting_t {
        frame_size_t size;
        int attempts = 0;
        int frames = 0;
        std::string last_picture;
    };

    const int attempts_;
    std::mutex mutex_;
    std::map<browser_id_t, waiting_t> waiting_;
};

}  // namespace engine
