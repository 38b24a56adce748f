/*
 * Opens a window with the class and title the client searches for. It is sized and placed by
 * window mode and filled with colour bars that cairo draws into a pixel buffer. The constructor
 * creates the window system and returns early when it is headless, leaving no window and no
 * thread. Otherwise it paints once and then starts a thread that runs the event loop, and that
 * thread repaints on resize and show events. The destructor quits that loop and joins the thread.
 */
#include "tools/player/standin_window.hpp"

#include <cairo.h>

#include "platform/window/open_window_system.hpp"

namespace standin {
namespace {

// The player's window as the client looks for it.
constexpr const char* player_class = "SDL_app";
constexpr const char* player_title = "Talomir";

// Cairo draws straight into image.pixels through an ARGB32 surface, one uint32 per pixel with a
// stride of width*4 bytes. The context and surface are destroyed before returning, so the image
// alone owns the pixels.
window::image_t colour_bars(int width, int height) {
    window::image_t image{width, height,
                          std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image.pixels.data()),
                                            CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t* cairo = cairo_create(surface);
    const double bars[][3] = {{0.75, 0.75, 0.75}, {0.75, 0.75, 0}, {0, 0.75, 0.75}, {0, 0.75, 0},
                              {0.75, 0, 0.75},    {0.75, 0, 0},    {0, 0, 0.75}};
    // With a width of 640, each of the seven bars is about 91.43 px wide. The extra pixel drawn on
    // each bar covers the seams that fractional edges would leave.
    const double bar_width = static_cast<double>(width) / std::size(bars);
    for (std::size_t i = 0; i < std::size(bars); ++i) {
        cairo_set_source_rgb(cairo, bars[i][0], bars[i][1], bars[i][2]);
        cairo_rectangle(cairo, i * bar_width, 0, bar_width + 1, height);
        cairo_fill(cairo);
    }
    // A dark band over the bottom fifth holds the caption, whose text is 8% of the height.
    cairo_set_source_rgb(cairo, 0.05, 0.05, 0.05);
    cairo_rectangle(cairo, 0, height * 0.8, width, height * 0.2);
    cairo_fill(cairo);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_select_font_face(cairo, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cairo, height * 0.08);
    cairo_move_to(cairo, width * 0.05, height * 0.93);
    cairo_show_text(cairo, "Talomir stand-in player");
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace

window_mode_t window_mode_from_args(const std::vector<std::string>& args) {
    std::string window;
    std::string fullscreen;
    // Stopping at size-1 ignores a flag given as the last argument with no value. A later
    // occurrence of a flag overrides an earlier one.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--window") {
            window = args[i + 1];
        } else if (args[i] == "--fullscreen") {
            fullscreen = args[i + 1];
        }
    }
    if (window == "borderless") {
        return window_mode_t::borderless;
    }
    // --window wins over --fullscreen, so "--window decorated --fullscreen 1" gives a decorated
    // window.
    if (window == "fullscreen" || (window.empty() && fullscreen == "1")) {
        return window_mode_t::full_screen;
    }
    return window_mode_t::decorated;
}

player_window_t::player_window_t(window_mode_t mode, int width, int height)
    : windows_(window::open_window_system(nullptr)) {
    // When headless, loop_ is never started, so shown() is false and the destructor has nothing to
    // join.
    if (windows_->headless()) {
        return;
    }
    window::window_options_t options;
    options.class_name = player_class;
    options.title = player_title;
    options.visible = true;
    options.style.taskbar_button = true;
    const window::rect_t screen = windows_->primary_monitor().rect;
    if (mode == window_mode_t::full_screen) {
        options.rect = screen;
        options.style.popup = true;
        options.style.full_screen = true;
    } else {
        // The window is centred on the primary monitor. A window larger than the screen gets a
        // negative offset.
        options.rect =
            window::rect_t::from_size(screen.left + (screen.width() - width) / 2,
                                      screen.top + (screen.height() - height) / 2, width, height);
        options.style.caption = mode == window_mode_t::decorated;
        options.style.popup = mode == window_mode_t::borderless;
    }
    window::window_system_t& windows = *windows_;
    // The lambda captures the window system object rather than the unique_ptr, and the event
    // callback keeps it.
    const auto paint = [&windows](window::handle_t handle) {
        const window::rect_t rect = windows.window_rect(handle);
        if (rect.width() > 0 && rect.height() > 0) {
            windows.paint(handle, colour_bars(rect.width(), rect.height()).view());
        }
    };
    const window::handle_t handle = windows.create_window(
        options, [paint](window::handle_t handle, const window::event_t& event) {
            if (event.kind == window::event_kind_t::resized ||
                event.kind == window::event_kind_t::shown) {
                paint(handle);
            }
            return false;
        });
    // The first paint happens on the constructing thread, before the loop thread takes over.
    paint(handle);
    // From here on only the loop's thread touches the windows.
    loop_ = std::thread([this] { windows_->run(); });
}

player_window_t::~player_window_t() {
    if (loop_.joinable()) {
        // quit is called only when the loop thread exists, and before join, so join waits for run
        // to return.
        windows_->quit(0);
        loop_.join();
    }
}

}  // namespace standin
