/*
 * Shows tray icons in the X11 system tray through XEmbed. Each icon gets its own small window, and
 * a dock request hands that window to the program owning the tray selection. Events on that window
 * return through the window system's raw handler, keyed by icon id, and become tray events
 * dispatched to the owning window handle. Icons stay in a map by id even when docking fails, so
 * on_manager can dock them once a tray owner is announced. The image is scaled into whatever slot
 * the tray gives, blended over a fixed backdrop, and redrawn on expose and resize.
 */
#include "platform/window/x11_tray.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "foundation/log_format.hpp"
#include "platform/window/x11_error_trap.hpp"
#include "platform/window/x11_window_system.hpp"

namespace window {
namespace {

// Opcode 0 of the system tray protocol, sent in data.l[1] of the dock message.
constexpr long system_tray_request_dock = 0;
// XEmbed info flag asking the embedder to map the window once embedded.
constexpr long xembed_mapped = 1;
// Starting side length in pixels. The tray may resize the window afterwards, which reaches handle
// as ConfigureNotify.
constexpr int icon_size = 22;
// Compared with X server timestamps, which count milliseconds.
constexpr Time double_click_ms = 500;
// Behind the icon's transparent parts: a neutral dark grey that most panels come close to.
constexpr std::uint32_t backdrop = 0x303030;

// Composites one premultiplied ARGB pixel over the backdrop, channel by channel: source + under *
// (255 - alpha) / 255, clamped to 255. The result has no alpha byte. For example, half-transparent
// red 0x80800000 gives red 128 + 48 * 127 / 255 = 151, and green and blue 0 + 23 = 23.
std::uint32_t blend(std::uint32_t pixel) {
    const std::uint32_t alpha = pixel >> 24;
    std::uint32_t out = 0;
    // Shifts 0, 8 and 16 cover blue, green and red, and the top byte stays zero.
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t source = (pixel >> shift) & 0xFF;  // premultiplied
        const std::uint32_t under = (backdrop >> shift) & 0xFF;
        out |= std::min<std::uint32_t>(255, source + under * (255 - alpha) / 255) << shift;
    }
    return out;
}

}  // namespace

x11_tray_t::x11_tray_t(x11_window_system_t& system, logger::log_fn_t log)
    : system_(system), display_(system.display()), log_(std::move(log)) {}

x11_tray_t::~x11_tray_t() {
    // Each icon's handler is dropped and its window destroyed. The map entries go with the map.
    for (auto& [id, icon] : icons_) {
        destroy(icon);
    }
}

Window x11_tray_t::tray_owner() const {
    // None when no program runs a tray on this selection.
    return XGetSelectionOwner(display_, system_.atoms().net_system_tray_s);
}

bool x11_tray_t::add(handle_t owner, const tray_icon_t& icon) {
    // An icon with this id and owner is removed first, so adding again replaces it with fresh
    // settings.
    remove(owner, icon.id);
    icon_t entry;
    entry.owner = owner;
    entry.icon = icon;
    XSetWindowAttributes attributes{};
    // The window clears to the same backdrop the drawn image blends against.
    attributes.background_pixel = backdrop;
    attributes.event_mask =
        ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask;
    entry.window =
        XCreateWindow(display_, system_.root(), 0, 0, icon_size, icon_size, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    entry.width = entry.height = icon_size;
    // GTK trays (trayer among them) size the slot by these hints; without them the icon gets a
    // slot one pixel wide.
    XSizeHints size_hints{};
    size_hints.flags = PMinSize | PBaseSize;
    size_hints.min_width = size_hints.base_width = icon_size;
    size_hints.min_height = size_hints.base_height = icon_size;
    XSetWMNormalHints(display_, entry.window, &size_hints);
    // _XEMBED_INFO holds version 0 and the mapped flag, so the tray maps the window once it embeds
    // it.
    const long info[2] = {0, xembed_mapped};
    XChangeProperty(display_, entry.window, system_.atoms().xembed_info,
                    system_.atoms().xembed_info, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(info), 2);
    XClassHint class_hint{const_cast<char*>("skivora-tray"), const_cast<char*>("Skivora")};
    XSetClassHint(display_, entry.window, &class_hint);
    XStoreName(display_, entry.window, icon.tip.c_str());
    const std::uint32_t id = icon.id;
    // The handler captures the id, not the entry, and looks the icon up on each event. Events
    // after removal therefore find nothing.
    system_.set_raw_handler(entry.window, [this, id](const XEvent& event) { handle(id, event); });
    // The icon is stored before docking so that a later on_manager finds it even when this dock
    // fails.
    auto& stored = icons_[id] = std::move(entry);
    // On failure the icon stays stored and undocked, and false only reports that no tray took it
    // yet.
    if (!dock(stored)) {
        log_format(log_, logger::level_t::warning,
                   "no system tray: the tray icon docks when a tray appears");
        return false;
    }
    return true;
}

bool x11_tray_t::dock(icon_t& icon) {
    // The owner is looked up at each call, so a tray that replaced an earlier one is the one
    // asked.
    const Window tray = tray_owner();
    if (tray == None) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = tray;
    event.xclient.message_type = system_.atoms().net_system_tray_opcode;
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = system_tray_request_dock;
    event.xclient.data.l[2] = static_cast<long>(icon.window);
    // The trap plus sync waits for the server's answer, turning an error from a tray window that
    // vanished after the lookup into false.
    x11_error_trap_t trap(display_);
    XSendEvent(display_, tray, False, NoEventMask, &event);
    return trap.sync() == Success;
}

void x11_tray_t::on_manager(const XClientMessageEvent& message) {
    // MANAGER messages carry the selection atom in data.l[1]. Other selections changing hands are
    // ignored.
    if (static_cast<Atom>(message.data.l[1]) != system_.atoms().net_system_tray_s) {
        return;
    }
    for (auto& [id, icon] : icons_) {
        // Every stored icon gets a dock request, whether or not an earlier tray held it.
        dock(icon);
    }
}

void x11_tray_t::handle(std::uint32_t id, const XEvent& event) {
    // Events for an id no longer stored are dropped.
    auto found = icons_.find(id);
    if (found == icons_.end()) {
        return;
    }
    icon_t& icon = found->second;
    event_t out;
    out.kind = event_kind_t::tray;
    out.id = id;
    switch (event.type) {
        case Expose:
            // Count 0 marks the last exposure of a series, so the icon is drawn once per series.
            if (event.xexpose.count == 0) {
                draw(icon);
            }
            return;
        case ConfigureNotify:
            // The tray chooses the slot, and the image is redrawn to fit it.
            icon.width = event.xconfigure.width;
            icon.height = event.xconfigure.height;
            draw(icon);
            return;
        case ReparentNotify:
            // The tray went away and handed the icon back to the root: keep it out of sight
            // until a new tray docks it.
            if (event.xreparent.parent == system_.root()) {
                XUnmapWindow(display_, icon.window);
            }
            return;
        case ButtonPress:
            if (event.xbutton.button != Button1) {
                return;
            }
            out.screen_point = {event.xbutton.x_root, event.xbutton.y_root};
            // Unsigned difference of server times. For example, presses at 10000 and 10300 give
            // 300, which is within 500, so the second is a double click. Resetting to 0 afterwards
            // makes a third quick press a plain click again.
            out.tray_action = event.xbutton.time - icon.last_left_press <= double_click_ms
                                  ? tray_action_t::left_double_click
                                  : tray_action_t::left_click;
            icon.last_left_press =
                out.tray_action == tray_action_t::left_double_click ? 0 : event.xbutton.time;
            system_.dispatch(icon.owner, out);
            return;
        case ButtonRelease:
            // The right click is reported on release, not on press.
            if (event.xbutton.button != Button3) {
                return;
            }
            out.screen_point = {event.xbutton.x_root, event.xbutton.y_root};
            out.tray_action = tray_action_t::right_click;
            system_.dispatch(icon.owner, out);
            return;
        default:
            return;
    }
}

void x11_tray_t::draw(const icon_t& icon) {
    const image_t& image = icon.icon.icon;
    if (image.width <= 0 || image.height <= 0 || icon.width <= 0 || icon.height <= 0) {
        return;
    }
    // Scaled to the slot the tray gives, keeping proportions, centred.
    const int side = std::min(icon.width, icon.height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(icon.width) * icon.height, backdrop);
    const int left = (icon.width - side) / 2;
    const int top = (icon.height - side) / 2;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Nearest-neighbour sampling. Target row y maps to source row y * image.height / side,
            // so with a 48-pixel image in a 22-pixel square, row 21 reads row 45.
            const std::uint32_t pixel =
                image.pixels[static_cast<std::size_t>(y * image.height / side) * image.width +
                             static_cast<std::size_t>(x * image.width / side)];
            pixels[static_cast<std::size_t>(top + y) * icon.width + left + x] = blend(pixel);
        }
    }
    const int screen = DefaultScreen(display_);
    // The buffer is 32 bits per pixel and width * 4 bytes per line, built in the default visual
    // and depth of the default screen.
    XImage* ximage =
        XCreateImage(display_, DefaultVisual(display_, screen),
                     static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, 0,
                     reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(icon.width),
                     static_cast<unsigned>(icon.height), 32, icon.width * 4);
    if (ximage == nullptr) {
        return;
    }
    GC gc = XCreateGC(display_, icon.window, 0, nullptr);
    XPutImage(display_, icon.window, gc, ximage, 0, 0, 0, 0, static_cast<unsigned>(icon.width),
              static_cast<unsigned>(icon.height));
    XFreeGC(display_, gc);
    // XDestroyImage would otherwise free the vector's buffer a second time.
    ximage->data = nullptr;  // the vector owns the pixels
    XDestroyImage(ximage);
}

void x11_tray_t::destroy(icon_t& icon) {
    // The handler goes first, so events for the destroyed window reach no icon.
    system_.set_raw_handler(icon.window, nullptr);
    XDestroyWindow(display_, icon.window);
}

void x11_tray_t::remove(handle_t owner, std::uint32_t id) {
    auto found = icons_.find(id);
    // An icon with this id but another owner is left alone.
    if (found != icons_.end() && found->second.owner == owner) {
        destroy(found->second);
        icons_.erase(found);
    }
}

void x11_tray_t::forget_owner(handle_t owner) {
    for (auto it = icons_.begin(); it != icons_.end();) {
        if (it->second.owner == owner) {
            destroy(it->second);
            // erase returns the next iterator, so removal does not break the walk.
            it = icons_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace window
