// The X11 window system's popup menu: a pointer-grabbing override-redirect window and a nested
// loop that waits for a choice.
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <optional>

#include "platform/window/cairo_text.hpp"
#include "platform/window/x11_window_system.hpp"

namespace window {
namespace {

// item_height and separator_height are the vertical step of an item and of a separator (an item
// with id 0). padding is the text's horizontal inset, and min_width the narrowest menu.
constexpr int item_height = 26;
constexpr int separator_height = 9;
constexpr int padding = 16;
constexpr int min_width = 120;
constexpr int border = 1;

struct menu_layout_t {
    std::vector<int> tops;  // of each item; the last entry is the menu's height
    int width = min_width;
};

// Lays items out from a top padding of 4 and adds 4 more at the bottom. Items A, separator, B give
// tops 4, 30 and 39, and a height of 69. The width is at least 120, or the widest text plus twice
// the padding.
menu_layout_t lay_out(const std::vector<menu_item_t>& items) {
    menu_layout_t layout;
    int top = 4;
    for (const auto& item : items) {
        layout.tops.push_back(top);
        top += item.id == 0 ? separator_height : item_height;
        layout.width = std::max(layout.width, measure_text(item.text, 0).width + 2 * padding);
    }
    layout.tops.push_back(top + 4);
    return layout;
}

// Separators are never hit. The last item's span runs to tops[n], so the 4 pixels of bottom
// padding count as part of it.
std::optional<std::size_t> item_at(const menu_layout_t& layout,
                                   const std::vector<menu_item_t>& items, int x, int y) {
    if (x < 0 || x >= layout.width) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].id != 0 && y >= layout.tops[i] && y < layout.tops[i + 1]) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

// Returns the chosen item's id, or 0 when there are no items or the menu is dismissed by Escape or
// a click outside.
std::uint32_t x11_window_system_t::track_popup_menu(handle_t, const std::vector<menu_item_t>& items,
                                                    point_t screen_point) {
    if (items.empty()) {
        return 0;
    }
    const menu_layout_t layout = lay_out(items);
    const int height = layout.tops.back();
    // Kept on the monitor, border included: opened near a tray at the bottom, the menu opens
    // upwards.
    const rect_t area = monitor_from_point(screen_point).rect;
    const int outer_width = layout.width + 2 * border;
    const int outer_height = height + 2 * border;
    // The std::max keeps clamp's lower bound no higher than its upper bound when the menu is wider
    // than the monitor. With a monitor from 0 to 1920, a 150-pixel menu and a point at x 1850, the
    // menu opens at 1770.
    const int x =
        std::clamp(screen_point.x, area.left, std::max(area.left, area.right - outer_width));
    // Opens below the point when it fits, otherwise above it, but never above the monitor's top.
    // With the bottom at 1080, a point at y 1060 and an outer height of 71, it opens at 989.
    const int y = screen_point.y + outer_height <= area.bottom
                      ? screen_point.y
                      : std::max(area.top, screen_point.y - outer_height);
    XSetWindowAttributes attributes{};
    // Override-redirect keeps the window manager from placing or decorating the menu.
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display_, screen_);
    attributes.event_mask =
        ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
    const Window menu =
        XCreateWindow(display_, root_, x, y, static_cast<unsigned>(layout.width),
                      static_cast<unsigned>(height), border, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XClassHint class_hint{const_cast<char*>("skivora-menu"), const_cast<char*>("Skivora")};
    XSetClassHint(display_, menu, &class_hint);
    XMapRaised(display_, menu);
    // The grabs below need the menu to be viewable, so the map is processed first.
    XSync(display_, False);
    // With owner_events False, every pointer event is reported relative to the menu, so clicks
    // outside it arrive with coordinates beyond its bounds.
    XGrabPointer(display_, menu, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                 GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    XGrabKeyboard(display_, menu, False, GrabModeAsync, GrabModeAsync, CurrentTime);

    // hover only ever holds an item that item_at returned, so never a separator.
    std::optional<std::size_t> hover;
    std::uint32_t chosen = 0;
    bool done = false;
    const auto draw = [&] {
        cairo_surface_t* surface = cairo_xlib_surface_create(
            display_, menu, DefaultVisual(display_, screen_), layout.width, height);
        cairo_t* cairo = cairo_create(surface);
        cairo_set_source_rgb(cairo, 0.97, 0.97, 0.97);
        cairo_paint(cairo);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const int top = layout.tops[i];
            if (items[i].id == 0) {
                cairo_set_source_rgb(cairo, 0.8, 0.8, 0.8);
                cairo_rectangle(cairo, 4, top + separator_height / 2, layout.width - 8, 1);
                cairo_fill(cairo);
                continue;
            }
            if (hover == i) {
                cairo_set_source_rgb(cairo, 0.80, 0.89, 0.99);
                cairo_rectangle(cairo, 2, top, layout.width - 4, item_height);
                cairo_fill(cairo);
            }
            cairo_set_source_rgb(cairo, 0.1, 0.1, 0.1);
            draw_text(cairo, items[i].text, padding, top + 4, 0);
        }
        cairo_destroy(cairo);
        cairo_surface_destroy(surface);
    };
    set_raw_handler(menu, [&](const XEvent& event) {
        switch (event.type) {
            case Expose:
                draw();
                break;
            case MotionNotify: {
                // The menu is redrawn only when the pointer moves onto a different item, or off
                // every item.
                const auto now = item_at(layout, items, event.xmotion.x, event.xmotion.y);
                if (now != hover) {
                    hover = now;
                    draw();
                }
                break;
            }
            // A press inside the menu does nothing: the choice is made on release.
            case ButtonPress:
                if (event.xbutton.x < 0 || event.xbutton.y < 0 || event.xbutton.x >= layout.width ||
                    event.xbutton.y >= height) {
                    done = true;  // a click elsewhere dismisses the menu
                }
                break;
            case ButtonRelease:
                // A release outside the menu or over a separator keeps the menu open.
                if (auto item = item_at(layout, items, event.xbutton.x, event.xbutton.y)) {
                    chosen = items[*item].id;
                    done = true;
                }
                break;
            case KeyPress: {
                const KeySym key = XLookupKeysym(const_cast<XKeyEvent*>(&event.xkey), 0);
                if (key == XK_Escape) {
                    done = true;
                } else if (key == XK_Return && hover) {
                    chosen = items[*hover].id;
                    done = true;
                }
                break;
            }
            default:
                break;
        }
    });
    loop().run_until([&] { return done; });
    // The handler captures this function's locals by reference, so it is removed before they go
    // out of scope. The keyboard and pointer are released before the window is destroyed.
    set_raw_handler(menu, nullptr);
    XUngrabKeyboard(display_, CurrentTime);
    XUngrabPointer(display_, CurrentTime);
    XDestroyWindow(display_, menu);
    XFlush(display_);
    return chosen;
}

}  // namespace window
