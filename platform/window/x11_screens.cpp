// The X11 window system's screens: monitors and work area, the pointer, display modes (XRandR).
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

#include "platform/window/x11_window_system.hpp"

namespace window {
namespace {

// Returns the overlap of a and b, or a itself when the overlap has no positive width or height.
// For example, a monitor spanning x 1920..3840 and a work area spanning x 0..1920 share nothing,
// so that monitor keeps its whole rect as its work area.
rect_t intersect(const rect_t& a, const rect_t& b) {
    rect_t out{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
    return out.width() > 0 && out.height() > 0 ? out : a;
}

// Whole hertz, rounded down as display drivers report rates (143.9 Hz is 143).
int refresh_hz(const XRRModeInfo& mode) {
    // The rate is dotClock / (hTotal * lines). Double scan draws each line twice, so lines
    // doubles. Interlace sends half the lines per field, so lines halves. For example, dotClock
    // 148500000, hTotal 2200 and vTotal 1125 give 148500000 / 2475000 = 60.
    double lines = mode.vTotal;
    if (mode.modeFlags & RR_DoubleScan) {
        lines *= 2;
    }
    if (mode.modeFlags & RR_Interlace) {
        lines /= 2;
    }
    // A mode with no timings would divide by zero, so 0 stands for an unknown rate.
    if (mode.hTotal == 0 || lines == 0) {
        return 0;
    }
    // The cast truncates, which is where the rounding down comes from.
    return static_cast<int>(static_cast<double>(mode.dotClock) / (mode.hTotal * lines));
}

// Linear search of the resource mode table by id. It returns null when the id is not listed, and
// callers then skip that mode.
const XRRModeInfo* find_mode(const XRRScreenResources& resources, RRMode id) {
    for (int i = 0; i < resources.nmode; ++i) {
        if (resources.modes[i].id == id) {
            return &resources.modes[i];
        }
    }
    return nullptr;
}

// Lets unique_ptr release screen resources with the XRandR free call rather than delete.
struct resources_deleter_t {
    void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};

}  // namespace

rect_t x11_window_system_t::desktop_rect() const {
    // The default screen's full size from the origin, which bounds every monitor on it.
    return {0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
}

point_t x11_window_system_t::cursor_pos() const {
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int mask = 0;
    // x and y are relative to the root window, that is, screen coordinates. The other outputs are
    // discarded.
    XQueryPointer(display_, root_, &root, &child, &x, &y, &window_x, &window_y, &mask);
    return {x, y};
}

std::vector<monitor_t> x11_window_system_t::monitors() const {
    // The desktop's work area (less panels and docks) as the window manager publishes it.
    rect_t work = desktop_rect();
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Offset 0 and length 4 (in 32-bit units) take only the first x, y, width, height set of
    // _NET_WORKAREA, the set for desktop 0. On any failure the whole desktop stays the work area.
    if (XGetWindowProperty(display_, root_, atoms_.net_workarea, 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32 && count >= 4) {
            // Xlib hands format-32 property data over as an array of C long even where long is 64
            // bits, so it is read as long and not as 32-bit integers.
            const auto* values = reinterpret_cast<const long*>(data);
            work = rect_t::from_size(static_cast<int>(values[0]), static_cast<int>(values[1]),
                                     static_cast<int>(values[2]), static_cast<int>(values[3]));
        }
        XFree(data);
    }
    std::vector<monitor_t> out;
    int count_monitors = 0;
    // With get_active True only active monitors are listed. A null result leaves out empty and
    // falls through to the fallback below.
    if (XRRMonitorInfo* infos = XRRGetMonitors(display_, root_, True, &count_monitors)) {
        for (int i = 0; i < count_monitors; ++i) {
            monitor_t monitor;
            if (char* name = XGetAtomName(display_, infos[i].name)) {
                monitor.name = name;
                XFree(name);
            }
            monitor.rect =
                rect_t::from_size(infos[i].x, infos[i].y, infos[i].width, infos[i].height);
            // The global work area is cut to this monitor. Where the two do not overlap, intersect
            // returns the full monitor rect.
            monitor.work_area = intersect(monitor.rect, work);
            monitor.primary = infos[i].primary != 0;
            out.push_back(monitor);
        }
        XRRFreeMonitors(infos);
    }
    if (out.empty()) {
        // When XRandR reports no monitors, the desktop is treated as one primary monitor with the
        // global work area.
        out.push_back({"screen", desktop_rect(), work, true});
    }
    return out;
}

std::vector<display_device_t> x11_window_system_t::display_devices() const {
    std::vector<display_device_t> out;
    std::unique_ptr<XRRScreenResources, resources_deleter_t> resources(
        XRRGetScreenResourcesCurrent(display_, root_));
    if (!resources) {
        return out;
    }
    // Every listed output gets an entry, whatever its connection state. An output without a CRTC
    // has only its mode list.
    for (int i = 0; i < resources->noutput; ++i) {
        XRROutputInfo* output = XRRGetOutputInfo(display_, resources.get(), resources->outputs[i]);
        if (output == nullptr) {
            continue;
        }
        display_device_t device;
        // The name is copied by its stated length.
        device.name.assign(output->name, static_cast<std::size_t>(output->nameLen));
        // A CRTC of 0 means the output drives nothing, so current keeps its default.
        if (output->crtc != 0) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources.get(), output->crtc)) {
                if (const XRRModeInfo* mode = find_mode(*resources, crtc->mode)) {
                    // The size comes from the CRTC, not from the mode, while the rate comes from
                    // the CRTC's mode.
                    device.current =
                        display_mode_t{static_cast<int>(crtc->width),
                                       static_cast<int>(crtc->height), refresh_hz(*mode)};
                }
                XRRFreeCrtcInfo(crtc);
            }
        }
        // Modes are kept in the output's own order. Ids missing from the resource table are
        // skipped.
        for (int m = 0; m < output->nmode; ++m) {
            if (const XRRModeInfo* mode = find_mode(*resources, output->modes[m])) {
                device.modes.push_back({static_cast<int>(mode->width),
                                        static_cast<int>(mode->height), refresh_hz(*mode)});
            }
        }
        // Freed before the move. The name was copied, so device holds no pointer into output.
        XRRFreeOutputInfo(output);
        out.push_back(std::move(device));
    }
    return out;
}

}  // namespace window
