#pragma once
// Puts painted images into our X windows: MIT-SHM when the server shares memory with us, plain
// XPutImage otherwise; keeps the last image for exposures and shapes windows by their alpha.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <map>
#include <vector>

#include "platform/window/window_system.hpp"

namespace window {

class x11_window_system_t;

class x11_painter_t {
public:
    explicit x11_painter_t(x11_window_system_t& system);
    ~x11_painter_t();
    x11_painter_t(const x11_painter_t&) = delete;
    x11_painter_t& operator=(const x11_painter_t&) = delete;

    void paint(handle_t window, const image_view_t& image, Visual* visual, int depth, bool argb);
    void repaint(handle_t window);
    void set_round_region(handle_t window, int ellipse_width, int ellipse_height);
    void forget(handle_t window);
    // Off forces plain XPutImage (to compare the two); windows painted before take the new
    // way with their next image.
    void set_shared_memory(bool on);
    // Whether images go through shared memory now.
    bool shared_memory() const { return shm_available_ && shm_wanted_; }

private:
    struct buffer_t {
        XImage* image = nullptr;
        XShmSegmentInfo shm{};
        unsigned long put_request = 0;  // the shared put that may still read it; 0 for none
    };
    // With shared memory two buffers take turns: the next image is copied into one while the
    // server may still read the other, so a frame waits for the server only when it is late.
    struct surface_t {
        buffer_t buffers[2];
        int count = 0;
        int shown = 0;  // the buffer put last
        bool shared = false;
        GC gc = nullptr;
        std::vector<XRectangle> opaque;  // the alpha shape last given to the server
        const XImage* image() const { return buffers[shown].image; }
    };

    bool make_shared_buffer(buffer_t& buffer, Visual* visual, int depth, int width, int height);
    bool make_surface(handle_t window, surface_t& surface, Visual* visual, int depth, int width,
                      int height);
    void free_surface(surface_t& surface);
    // Waits, if need be, until the server no longer reads the buffer.
    void wait_until_free(buffer_t& buffer);
    void put(handle_t window, surface_t& surface);
    void shape_by_alpha(handle_t window, surface_t& surface);

    x11_window_system_t& system_;
    Display* display_;
    bool shm_available_ = false;
    bool shm_wanted_ = true;
    std::map<handle_t, surface_t> surfaces_;
};

}  // namespace window
