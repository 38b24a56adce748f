/*
 * Drives the progress window. The constructor centres and creates the window and routes its events
 * to on_event. Reports arrive through post from any thread and run on the window thread as apply,
 * which updates view_ and repaints the whole view through paint_progress. A handle_ of 0 means
 * closed: close and the destroyed event both clear it, after which apply, repaint and close do
 * nothing. Posted tasks hold only a weak reference to alive_, so those that run after the object
 * is gone are dropped.
 */
#include "updater/window/progress_window.hpp"

#include <memory>

#include "platform/window/key_codes.hpp"
#include "updater/auto_updater.hpp"
#include "updater/progress_reporter.hpp"

namespace tovik {
namespace {

namespace layout = progress_layout;

// The window's rounded corners, as the corner ellipse's width and height.
constexpr int corner_ellipse = 5;
// The icon the desktop shows for the window (task bar, switcher).
constexpr int icon_size = 32;

}  // namespace

progress_window_t::progress_window_t(window::window_system_t& system,
                                     progress_window_options_t options)
    : system_(system),
      options_(std::move(options)),
      alive_(std::make_shared<progress_window_t*>(this)) {
    window::rect_t area = system_.work_area();
    window::window_options_t window;
    window.title = options_.title;
    window.class_name = "skivora_update";
    // For a 1920 × 1040 work area at the origin, the window's top-left lands at (655, 472).
    window.rect = window::rect_t::from_size(area.left + (area.width() - layout::width) / 2,
                                            area.top + (area.height() - layout::height) / 2,
                                            layout::width, layout::height);
    window.style.popup = true;
    window.style.taskbar_button = true;
    window.visible = true;
    // The callback captures this, so it relies on the window being destroyed before the object is;
    // the destructor does that through close.
    handle_ = system_.create_window(
        window, [this](window::handle_t, const window::event_t& event) { return on_event(event); });
    // A failed create leaves handle_ at 0, so the window counts as closed, and every later report
    // and repaint is ignored.
    if (handle_ != 0) {
        system_.set_icon(handle_, paint_progress_icon(icon_size));
        system_.set_round_region(handle_, corner_ellipse, corner_ellipse);
        repaint();
    }
}

progress_window_t::~progress_window_t() {
    close();
}

void progress_window_t::post(std::uint8_t kind, std::uint32_t done, std::uint32_t total) {
    // The report is captured by value; if the window object is gone when the task runs, lock fails
    // and the report is dropped.
    system_.post_task([alive = std::weak_ptr<progress_window_t*>(alive_), kind, done, total] {
        if (auto window = alive.lock()) {
            (*window)->apply(kind, done, total);
        }
    });
}

bool progress_window_t::run_until_closed() {
    return system_.loop().run_until([this] { return closed(); });
}

void progress_window_t::apply(std::uint8_t kind, std::uint32_t done, std::uint32_t total) {
    // Reports that arrive after closing are ignored.
    if (closed()) {
        return;
    }
    // An empty status text keeps the previous status.
    if (std::string status = progress_status_text(kind, done); !status.empty()) {
        view_.status = status;
    }
    switch (kind) {
        case progress_kind::checking:
            // Only the first checking report, with done 0, sets the range and clears an earlier
            // failure; later reports of any kind move the position within that range. Checking
            // with done 0 and total 40 sets the range 0..40.
            if (done == 0) {
                view_.minimum = 0;
                view_.maximum = total;
                view_.failed = false;
                view_.show_text = true;
            }
            view_.position = done;
            break;
        case progress_kind::downloading:
        case progress_kind::replacing:
            view_.position = done;
            break;
        case progress_kind::finished:
            view_.position = done;
            // Painted once more so the final position is drawn before closing, which ends
            // run_until_closed.
            repaint();
            close();
            return;
        case progress_kind::failed:
            view_.position = done;
            view_.failed = true;
            view_.close_visible = true;
            view_.hint_visible = true;
            // A failure must be seen: the window stays above the others until closed.
            system_.set_z_order(handle_, window::z_order_t::topmost);
            break;
        // Unknown kinds change nothing and skip the repaint, though a status text was already
        // taken above.
        default:
            return;
    }
    repaint();
}

bool progress_window_t::on_event(const window::event_t& event) {
    using window::event_kind_t;
    // Both hit tests are false while the button or hint is hidden.
    const bool on_close = view_.close_visible && layout::close_button.contains(event.point);
    const bool on_hint = view_.hint_visible && layout::hint.contains(event.point);
    switch (event.kind) {
        case event_kind_t::button_down:
            if (event.button != window::mouse_button_t::left) {
                return true;
            }
            if (on_close) {
                close_pressed_ = true;
                view_.close_state = button_state_t::pressed;
                repaint();
            } else if (on_hint) {
                if (options_.open_url) {
                    options_.open_url(options_.site_url);
                }
            } else {
                // The whole body is the caption: a drag anywhere moves the window.
                system_.begin_move_drag(handle_, event.screen_point);
            }
            return true;
        case event_kind_t::button_up:
            // A release closes the window only when the press began on the button and ends on it;
            // released elsewhere, the button state is recomputed from the pointer.
            if (close_pressed_) {
                close_pressed_ = false;
                if (on_close) {
                    close();
                    return true;
                }
                track_pointer(event.point);
            }
            return true;
        case event_kind_t::mouse_move:
            track_pointer(event.point);
            return true;
        case event_kind_t::mouse_leave:
            // (-1, -1) lies outside every layout rectangle, so leaving clears the hover states.
            track_pointer({-1, -1});
            return true;
        case event_kind_t::key_down:
        case event_kind_t::key_up:
            // Escape and Return would end a dialog; this one ends only as the run decides.
            return event.key_code == window::key::escape || event.key_code == window::key::enter;
        case event_kind_t::close_request:
            // Only a failed run may be closed by the user.
            if (view_.close_visible) {
                close();
            }
            return true;
        case event_kind_t::destroyed:
            // The window is already gone; clearing handle_ keeps it from being painted or
            // destroyed again.
            handle_ = 0;
            return true;
        default:
            return false;
    }
}

// Sets the cursor and repaints only when the close state or the hint hover changes. The button
// shows pressed while a press is held and the pointer is over it, and normal once the pointer
// moves off.
void progress_window_t::track_pointer(window::point_t point) {
    button_state_t close_state = button_state_t::normal;
    if (view_.close_visible && layout::close_button.contains(point)) {
        close_state = close_pressed_ ? button_state_t::pressed : button_state_t::hover;
    }
    bool hint_hover = view_.hint_visible && layout::hint.contains(point);
    if (close_state != view_.close_state || hint_hover != view_.hint_hover) {
        view_.close_state = close_state;
        view_.hint_hover = hint_hover;
        system_.set_cursor(handle_, hint_hover ? window::cursor_t::hand : window::cursor_t::arrow);
        repaint();
    }
}

void progress_window_t::repaint() {
    if (!closed()) {
        window::image_t image = paint_progress(view_);
        system_.paint(handle_, image.view());
    }
}

void progress_window_t::close() {
    if (!closed()) {
        window::handle_t window = handle_;
        // handle_ is cleared before destroy_window, so a destroyed event or repaint that comes
        // during the call already finds the window closed.
        handle_ = 0;
        system_.destroy_window(window);
    }
}

}  // namespace tovik
