/*
 * Keeps one or two XImages per window that hold its last painted frame, and puts them to the
 * server. paint copies a caller's image into the surface's next buffer, reshapes the window when
 * the image carries alpha, then puts it; repaint puts the last buffer again. Each shared-memory
 * put records its request number, so that wait_until_free holds off the next copy into that buffer
 * until the server has read it. A failed attach switches the painter to plain puts for the rest of
 * its life, and a surface is rebuilt whenever the image size changes or the shared-memory setting
 * is changed.
 */
#include "platform/window/x11_painter.hpp"

#include <X11/extensions/shape.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cmath>
#include <cstring>

#include "platform/window/x11_error_trap.hpp"
#include "platform/window/x11_window_system.hpp"

namespace window {
namespace {

// XRectangle has no equality operator, so the fields are compared one by one; lists of different
// lengths are never equal.
bool same_rectangles(const std::vector<XRectangle>& a, const std::vector<XRectangle>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const XRectangle& x, const XRectangle& y) {
               return x.x == y.x && x.y == y.y && x.width == y.width && x.height == y.height;
           });
}

// Runs of pixels with some alpha, row by row; equal neighbouring rows merge into one rectangle.
std::vector<XRectangle> opaque_rectangles(const XImage& image) {
    // The row above rows ([2, 0, 4, 1]) is the entry in previous. If row 1 has the same single
    // run, that rectangle's height grows to 2. A different row 2 moves it into out and starts over
    // from row 2's runs.
    std::vector<XRectangle> out;
    std::vector<XRectangle> previous;  // runs of the row above, still growing
    std::vector<XRectangle> row;
    for (int y = 0; y < image.height; ++y) {
        row.clear();
        // Each pixel is read as a 32-bit word with alpha in its top byte. Rows are found through
        // bytes_per_line, which may be larger than width * 4.
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(
            image.data + static_cast<long>(y) * image.bytes_per_line);
        for (int x = 0; x < image.width;) {
            if ((pixels[x] >> 24) == 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width && (pixels[x] >> 24) != 0) {
                ++x;
            }
            row.push_back({static_cast<short>(start), static_cast<short>(y),
                           static_cast<unsigned short>(x - start), 1});
        }
        // A row continues the rectangles above only if it has exactly the same runs, by x and
        // width. Two empty rows in a row also match, and add nothing.
        const bool continues =
            row.size() == previous.size() &&
            std::equal(row.begin(), row.end(), previous.begin(), [](const auto& a, const auto& b) {
                return a.x == b.x && a.width == b.width;
            });
        if (continues) {
            for (auto& rectangle : previous) {
                ++rectangle.height;
            }
        } else {
            out.insert(out.end(), previous.begin(), previous.end());
            previous = row;
        }
    }
    // The runs still growing after the last row have not yet been moved into out.
    out.insert(out.end(), previous.begin(), previous.end());
    return out;
}

}  // namespace

x11_painter_t::x11_painter_t(x11_window_system_t& system)
    : system_(system), display_(system.display()) {
    int major = 0;
    int minor = 0;
    Bool pixmaps = False;
    // A nonzero result only says that the server has the extension; whether it shares memory with
    // this process is found out by the first attach.
    shm_available_ = XShmQueryVersion(display_, &major, &minor, &pixmaps) != 0;
}

// Each surface's images, shared segments and GC are released while the display is still usable.
x11_painter_t::~x11_painter_t() {
    for (auto& [window, surface] : surfaces_) {
        free_surface(surface);
    }
}

bool x11_painter_t::make_shared_buffer(buffer_t& buffer, Visual* visual, int depth, int width,
                                       int height) {
    // A null data pointer lets Xlib fill in bytes_per_line first, and the segment is then sized
    // from it.
    buffer.image =
        XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                        &buffer.shm, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (buffer.image == nullptr) {
        return false;
    }
    buffer.shm.shmid = shmget(
        IPC_PRIVATE, static_cast<std::size_t>(buffer.image->bytes_per_line) * buffer.image->height,
        IPC_CREAT | 0600);
    bool attached = false;
    if (buffer.shm.shmid >= 0) {
        buffer.shm.shmaddr = buffer.image->data =
            static_cast<char*>(shmat(buffer.shm.shmid, nullptr, 0));
        // The server only reads the segment; it never writes into it.
        buffer.shm.readOnly = True;
        x11_error_trap_t trap(display_);
        XShmAttach(display_, &buffer.shm);
        attached = trap.sync() == Success;
        // Marked for removal now, so the segment goes with us whatever happens.
        shmctl(buffer.shm.shmid, IPC_RMID, nullptr);
        if (!attached) {
            shmdt(buffer.shm.shmaddr);
            shm_available_ = false;  // a remote server: plain puts from now on
        }
    }
    // data is cleared before XDestroyImage, so Xlib does not try to free memory it never
    // allocated.
    if (!attached) {
        buffer.image->data = nullptr;
        XDestroyImage(buffer.image);
        buffer.image = nullptr;
    }
    return attached;
}

// Tries two shared buffers first. If either one fails, free_surface undoes any that succeeded, and
// the surface falls back to a single plain buffer with malloc'd pixels. Returns false, leaving
// count 0 and no GC, only when even the plain image cannot be made.
bool x11_painter_t::make_surface(handle_t window, surface_t& surface, Visual* visual, int depth,
                                 int width, int height) {
    free_surface(surface);
    if (shm_available_ && shm_wanted_) {
        surface.shared = true;
        for (auto& buffer : surface.buffers) {
            if (!make_shared_buffer(buffer, visual, depth, width, height)) {
                free_surface(surface);
                break;
            }
            ++surface.count;
        }
    }
    if (surface.count == 0) {
        // Plain buffers are packed at four bytes a pixel, so the row stride given to XCreateImage
        // is width * 4.
        const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
        char* data = static_cast<char*>(std::malloc(bytes));
        surface.buffers[0].image = XCreateImage(display_, visual, static_cast<unsigned>(depth),
                                                ZPixmap, 0, data, static_cast<unsigned>(width),
                                                static_cast<unsigned>(height), 32, width * 4);
        if (surface.buffers[0].image == nullptr) {
            std::free(data);
            return false;
        }
        surface.count = 1;
    }
    // The GC is made on the window itself, so it suits puts to that window's drawable.
    surface.gc = XCreateGC(display_, window, 0, nullptr);
    return true;
}

void x11_painter_t::free_surface(surface_t& surface) {
    for (int i = 0; i < surface.count; ++i) {
        buffer_t& buffer = surface.buffers[i];
        if (surface.shared) {
            XShmDetach(display_, &buffer.shm);
            // The round trip makes the server detach before the segment is unmapped here.
            XSync(display_, False);
            shmdt(buffer.shm.shmaddr);
            buffer.image->data = nullptr;
        }
        XDestroyImage(buffer.image);  // frees a plain image's pixels too
        buffer = buffer_t{};
    }
    surface.count = 0;
    surface.shown = 0;
    surface.shared = false;
    if (surface.gc != nullptr) {
        XFreeGC(display_, surface.gc);
        surface.gc = nullptr;
    }
}

// Reading whatever the connection has waiting moves LastKnownRequestProcessed forward for free. A
// full XSync happens only when the server has not yet reached the put's request.
void x11_painter_t::wait_until_free(buffer_t& buffer) {
    if (buffer.put_request == 0) {
        return;
    }
    // The put's completion event, once read, tells that the server is done with the pixels.
    XEventsQueued(display_, QueuedAfterReading);
    if (LastKnownRequestProcessed(display_) < buffer.put_request) {
        XSync(display_, False);
    }
    buffer.put_request = 0;
}

// Freeing every surface leaves count 0, so each window's next paint rebuilds its surface the newly
// chosen way.
void x11_painter_t::set_shared_memory(bool on) {
    shm_wanted_ = on;
    for (auto& [window, surface] : surfaces_) {
        free_surface(surface);
    }
}

void x11_painter_t::paint(handle_t window, const image_view_t& image, Visual* visual, int depth,
                          bool argb) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) {
        return;
    }
    // operator[] creates an empty surface for a window seen for the first time, and the check
    // below then builds it.
    auto& surface = surfaces_[window];
    // An unchanged size reuses the surface and switches to the other buffer: with two buffers
    // shown goes 0, 1, 0, and with one it stays at 0.
    if (surface.count == 0 || surface.image()->width != image.width ||
        surface.image()->height != image.height) {
        if (!make_surface(window, surface, visual, depth, image.width, image.height)) {
            return;
        }
    } else {
        surface.shown = (surface.shown + 1) % surface.count;
    }
    buffer_t& buffer = surface.buffers[surface.shown];
    wait_until_free(buffer);
    // Rows are copied one at a time, because the caller's stride and the buffer's bytes_per_line
    // can differ.
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(buffer.image->data + static_cast<long>(y) * buffer.image->bytes_per_line,
                    image.pixels + static_cast<long>(y) * image.stride,
                    static_cast<std::size_t>(image.width) * 4);
    }
    // Shaping looks at the buffer just filled, since image() reads buffers[shown].
    if (argb) {
        shape_by_alpha(window, surface);
    }
    put(window, surface);
}

void x11_painter_t::put(handle_t window, surface_t& surface) {
    buffer_t& buffer = surface.buffers[surface.shown];
    const auto width = static_cast<unsigned>(buffer.image->width);
    const auto height = static_cast<unsigned>(buffer.image->height);
    if (surface.shared) {
        XShmPutImage(display_, window, surface.gc, buffer.image, 0, 0, 0, 0, width, height, True);
        // The put was the last request queued, so its sequence number is NextRequest minus one.
        // The True above asks the server for a completion event, which wait_until_free relies on.
        buffer.put_request = NextRequest(display_) - 1;
    } else {
        XPutImage(display_, window, surface.gc, buffer.image, 0, 0, 0, 0, width, height);
    }
    XFlush(display_);
}

// Sends the last buffer again without copying anything, so a window with no surface yet is left as
// it is.
void x11_painter_t::repaint(handle_t window) {
    auto found = surfaces_.find(window);
    if (found != surfaces_.end() && found->second.count != 0) {
        put(window, found->second);
    }
}

void x11_painter_t::shape_by_alpha(handle_t window, surface_t& surface) {
    auto opaque = opaque_rectangles(*surface.image());
    // Unchanged opaque rectangles skip both shape requests, so a frame with the same alpha pattern
    // costs the server nothing extra.
    if (same_rectangles(opaque, surface.opaque)) {
        return;
    }
    // Transparent pixels let the pointer through. Without a compositor they would show black,
    // so then they are cut out of the window too.
    XShapeCombineRectangles(display_, window, ShapeInput, 0, 0, opaque.data(),
                            static_cast<int>(opaque.size()), ShapeSet, Unsorted);
    if (XGetSelectionOwner(display_, system_.atoms().net_wm_cm_s) == None) {
        XShapeCombineRectangles(display_, window, ShapeBounding, 0, 0, opaque.data(),
                                static_cast<int>(opaque.size()), ShapeSet, Unsorted);
    }
    surface.opaque = std::move(opaque);
}

// A zero or negative ellipse size removes the bounding shape, leaving the window's full rectangle.
void x11_painter_t::set_round_region(handle_t window, int ellipse_width, int ellipse_height) {
    if (ellipse_width <= 0 || ellipse_height <= 0) {
        XShapeCombineMask(display_, window, ShapeBounding, 0, 0, None, ShapeSet);
        return;
    }
    const rect_t rect = system_.window_rect(window);
    const int width = rect.width();
    const int height = rect.height();
    const double rx = ellipse_width / 2.0;
    const double ry = ellipse_height / 2.0;
    std::vector<XRectangle> rows;
    for (int y = 0; y < height; ++y) {
        // Distance into the corner's ellipse from the nearer edge, top or bottom.
        const double from_edge = std::min(y, height - 1 - y) + 0.5;
        // With a window 10 pixels high and an 8 by 8 ellipse, row 0 has from_edge 0.5 and dy
        // 0.875, which gives an inset of lround(4 - 4 * 0.484) = 2. Row 3 has from_edge 3.5 and an
        // inset of 0, and rows from 4 up to 5 from the bottom are not inset.
        int inset = 0;
        if (from_edge < ry) {
            const double dy = (ry - from_edge) / ry;
            inset = static_cast<int>(std::lround(rx - rx * std::sqrt(1.0 - dy * dy)));
        }
        rows.push_back({static_cast<short>(inset), static_cast<short>(y),
                        static_cast<unsigned short>(std::max(0, width - 2 * inset)), 1});
    }
    // The rows are built top to bottom, which is what allows YSorted.
    XShapeCombineRectangles(display_, window, ShapeBounding, 0, 0, rows.data(),
                            static_cast<int>(rows.size()), ShapeSet, YSorted);
}

// Called when a window goes away, so that its buffers, segments and GC are released and its entry
// no longer matches.
void x11_painter_t::forget(handle_t window) {
    auto found = surfaces_.find(window);
    if (found != surfaces_.end()) {
        free_surface(found->second);
        surfaces_.erase(found);
    }
}

}  // namespace window
