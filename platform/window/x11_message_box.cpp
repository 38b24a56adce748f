// The X11 window system's message box: a small dialog with the text and an OK button, shown
// until the user closes it while the loop keeps running.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <algorithm>

#include "foundation/log_format.hpp"
#include "platform/window/cairo_text.hpp"
#include "platform/window/x11_window_system.hpp"

namespace window {
namespace {

// Text wraps at text_width. The margin separates the text from the window's edges and from the
// button, which is button_width by button_height.
constexpr int text_width = 360;
constexpr int margin = 20;
constexpr int button_width = 88;
constexpr int button_height = 28;

}  // namespace

// Blocks its caller in a nested run of the loop, so other windows keep getting events. Returns
// once the box is dismissed by the button, by one of four keys or by the window manager's close.
void x11_window_system_t::message_box(const std::string& text, const std::string& caption) {
    log_format(log_, logger::level_t::info, "message box %s: %s", caption, text);
    const extent_t text_size = measure_text(text, text_width);
    // The window fits whichever is wider, the wrapped text or the button, plus a margin on each
    // side. A 200 by 40 text gives 240 by 128, the height being 40 + 28 plus three margins: above,
    // between and below.
    const int width = std::max(text_size.width, button_width) + 2 * margin;
    const int height = text_size.height + button_height + 3 * margin;
    const rect_t area = primary_monitor().rect;
    // The button is centred horizontally and sits one margin above the bottom. For a 240 by 128
    // box it spans x 76 to 164 and y 80 to 108, the area the release test below checks.
    const rect_t button = rect_t::from_size(
        (width - button_width) / 2, height - margin - button_height, button_width, button_height);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display_, screen_);
    attributes.event_mask = ExposureMask | ButtonReleaseMask | KeyPressMask;
    const Window box =
        XCreateWindow(display_, root_, area.left + (area.width() - width) / 2,
                      area.top + (area.height() - height) / 2, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWEventMask, &attributes);
    // Equal minimum and maximum sizes ask the window manager not to let the box be resized.
    XSizeHints size_hints{};
    size_hints.flags = PMinSize | PMaxSize;
    size_hints.min_width = size_hints.max_width = width;
    size_hints.min_height = size_hints.max_height = height;
    XSetWMNormalHints(display_, box, &size_hints);
    const Atom dialog = atoms_.net_wm_window_type_dialog;
    XChangeProperty(display_, box, atoms_.net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialog), 1);
    XChangeProperty(display_, box, atoms_.net_wm_name, atoms_.utf8_string, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()),
                    static_cast<int>(caption.size()));
    // With WM_DELETE_WINDOW listed, the window manager's close arrives as the client message
    // handled below, rather than the window manager destroying the window itself.
    Atom protocols[] = {atoms_.wm_delete_window};
    XSetWMProtocols(display_, box, protocols, 1);
    XClassHint class_hint{const_cast<char*>("skivora-message-box"), const_cast<char*>("Skivora")};
    XSetClassHint(display_, box, &class_hint);

    // done is set by the raw handler and read by the loop's predicate; both capture it by
    // reference.
    bool done = false;
    const auto draw = [&] {
        cairo_surface_t* surface = cairo_xlib_surface_create(
            display_, box, DefaultVisual(display_, screen_), width, height);
        cairo_t* cairo = cairo_create(surface);
        cairo_set_source_rgb(cairo, 1, 1, 1);
        cairo_paint(cairo);
        cairo_set_source_rgb(cairo, 0.1, 0.1, 0.1);
        draw_text(cairo, text, margin, margin, text_width);
        cairo_set_source_rgb(cairo, 0.88, 0.88, 0.88);
        cairo_rectangle(cairo, button.left, button.top, button.width(), button.height());
        cairo_fill(cairo);
        cairo_set_source_rgb(cairo, 0.1, 0.1, 0.1);
        const extent_t ok = measure_text("OK", 0);
        draw_text(cairo, "OK", button.left + (button.width() - ok.width) / 2.0,
                  button.top + (button.height() - ok.height) / 2.0, 0);
        cairo_destroy(cairo);
        cairo_surface_destroy(surface);
    };
    set_raw_handler(box, [&](const XEvent& event) {
        // A count of 0 marks the last exposure of a series, so the whole box is painted once per
        // series instead of once per exposed rectangle.
        if (event.type == Expose && event.xexpose.count == 0) {
            draw();
        } else if (event.type == ButtonRelease) {
            // A release outside the button leaves the box open, so only a click that ends on the
            // button closes it.
            done = button.contains({event.xbutton.x, event.xbutton.y});
        } else if (event.type == KeyPress) {
            const KeySym key = XLookupKeysym(const_cast<XKeyEvent*>(&event.xkey), 0);
            // Symbols are looked up in the key's first column, so holding Shift does not change
            // which keys count.
            done = key == XK_Return || key == XK_Escape || key == XK_space || key == XK_KP_Enter;
        } else if (event.type == ClientMessage &&
                   static_cast<Atom>(event.xclient.data.l[0]) == atoms_.wm_delete_window) {
            done = true;
        }
    });
    XMapRaised(display_, box);
    set_foreground(static_cast<handle_t>(box));
    loop().run_until([&] { return done; });
    // The handler captures this function's locals by reference, so it is removed before they go
    // out of scope. The flush sends the destroy request at once instead of with a later batch.
    set_raw_handler(box, nullptr);
    XDestroyWindow(display_, box);
    XFlush(display_);
}

}  // namespace window
