#pragma once
// The client's hidden main window: other programs find it by its text and post it messages;
// it owns every page window (windowed and off-screen, each kind in its own registry) and
// carries out the page-window commands. Window thread only, except sink().
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/ui/frame_router.hpp"
#include "client/ui/page_registry.hpp"
#include "foundation/logger.hpp"

namespace tovik::ui {

// Posted by other programs to end the client.
inline constexpr std::uint32_t frame_quit_message = 2024;
// A page event for the frame, its kind in wparam (1: the main page loaded).
inline constexpr std::uint32_t frame_event_message = 2025;

// The parameters of a page window as pages ask for it.
struct page_request_t {
    std::string title;
    std::string wnd_id;
    std::string url;
    std::string location;
    int width = 0;
    int height = 0;
    bool osr = false;
    bool is_top = false;
    bool is_taskbar_ico = false;
    bool is_resizing = false;
    bool is_fullscreen = false;
};

struct main_frame_callables_t {
    logger::log_fn_t log;  // the app channel
    // Asks the browser host for a browser named name showing url in the window; created runs
    // with its id on whatever thread the host names browsers on.
    std::function<void(const std::string& name, const std::string& url, window::handle_t window,
                       window::extent_t size, std::function<void(engine::browser_id_t)> created)>
        create_browser;
    // The named browser leaves the registry and closes.
    std::function<void(const std::string& name)> close_browser;
    // Publishes the main page window's handle for a second instance to find.
    std::function<void(window::handle_t)> publish_main_window;
    // Calls the page function "to_browser" with the text in the named page's browser.
    std::function<void(const std::string& wnd_id, const std::string& content)> call_to_browser;
    // The client's way out, in this order: the player is asked to quit (and ended), other
    // copies of the client are ended, then the client itself.
    std::function<void()> stop_player;
    std::function<void()> end_other_clients;
    std::function<void()> end_client;
    // Whether locking a page window really locks it ([config] lock "on"); read at every lock.
    std::function<bool()> lock_enabled;
};

struct main_frame_config_t {
    std::string app_name = "skivora";
    std::string product_title = "Talomir";
    bool reload_main_on_f5 = false;  // [web] enable_f5
    bool web_debug = false;          // [web] debug "on"
    // On a display: windowed pages show in Chromium's own windows, adopted into ours.
    bool adopt_browser_windows = false;
};

class main_frame_t {
public:
    main_frame_t(window::window_system_t& windows, engine::engine_t& engine,
                 main_frame_callables_t callables, main_frame_config_t config = {});
    ~main_frame_t();
    main_frame_t(const main_frame_t&) = delete;
    main_frame_t& operator=(const main_frame_t&) = delete;

    window::handle_t frame_window() const { return frame_; }
    window::window_system_t& windows() { return windows_; }
    // Any thread: painted frames for the page windows.
    engine::paint_sink_t sink() { return router_.sink(); }
    // The built-in "404 not found" page, as a data: URL, shown while a failed page waits to be
    // loaded again.
    const std::string& not_found_page() const { return not_found_page_; }
    // Any thread: a windowed page's browser has been created.
    bool main_ready() const { return main_ready_.load(); }
    // Any thread. Pushes the content to the page function "to_browser" of a page the frame
    // knows; other identifiers get nothing.
    void to_browser(const std::string& wnd_id, const std::string& content);
    // The orderly way out ("main process quit"); once only, whoever asks first.
    void quit_client();
    // Run first when the client quits (the tray icon leaves before the player stops).
    void add_quit_handler(std::function<void()> handler);
    // Messages the frame does not handle itself (frame events, hotkeys, tray) go to the
    // handlers in the order added, until one answers true.
    void add_event_handler(std::function<bool(const window::event_t&)> handler);

    // Creates the page window, or shows the one already known by its identifier.
    void pop_wnd(const page_request_t& request);
    // Opens the main page sized for the screen, dragged by its top strip. Nothing without a url
    // (empty or "blank").
    void open_main_page(const std::string& name, const std::string& url, bool osr, bool fullscreen);
    // The developer tools for the page the inspected browser shows, at url: a window that
    // stays above that page's window. Shown again when open already.
    void open_devtools(engine::browser_id_t inspected, const std::string& url);
    // Closes a windowed page, hides an off-screen one; "index" and the windowed "main" quit
    // the client.
    void close_page(const std::string& wnd_id);
    void show_page(const std::string& wnd_id, bool is_top);
    void hide_page(const std::string& wnd_id);
    void minimize_page(const std::string& wnd_id);
    // Windowed pages only: cover the primary screen.
    void maximize_page(const std::string& wnd_id);
    // Windowed pages back to their creation rectangle; off-screen ones restored.
    void restore_page(const std::string& wnd_id);
    // Windowed pages only: the rectangle (edges relative to the window) that drags the window.
    void set_drag_zone(const std::string& wnd_id, const window::rect_t& zone);
    // Windowed pages only: raises the window and, when locking is enabled, keeps it in front
    // with the keyboard focus until unlocked.
    void lock_page(const std::string& wnd_id);
    // Unlocks and hides the windowed page.
    void unlock_page(const std::string& wnd_id);
    // Off-screen page windows that pages open themselves: registered under their name (an
    // older window of the name stays open, nameless), click-activated, shown at once.
    window::handle_t open_offscreen_page(const std::string& name, const std::string& url,
                                         const window::rect_t& rect);
    // Any page window of ours by its handle; nullptr when none.
    page_window_t* find_page(window::handle_t window) const;
    // Destroys the page window, named or not; false when it is not one of ours.
    bool destroy_page(window::handle_t window);
    // The named browser leaves the browser registry and closes.
    void close_browser(const std::string& name) { callables_.close_browser(name); }
    // 0 when neither registry knows the identifier.
    window::handle_t find_page_window(const std::string& wnd_id) const;
    // Restores or shows the window and raises it above the others without leaving it topmost.
    void show_visible(window::handle_t window);
    // A window Chromium opened, already out of sight and hidden: it goes to the page window of
    // its browser, to a new pop-up window, or stays out of sight.
    void browser_window_opened(const engine::page_window_opened_t& opened,
                               window::handle_t browser_window);

private:
    bool handle_frame_event(const window::event_t& event);
    void pop_windowed(const page_request_t& request, const window::rect_t& rect,
                      window::handle_t owner = 0);
    void pop_offscreen(const page_request_t& request, const window::rect_t& rect);
    page_window_t* open_page(page_registry_t& registry, page_window_options_t options,
                             const std::string& url);
    void attach_browser(window::handle_t window, engine::browser_id_t browser);
    void bring_to_front(window::handle_t window, bool stay_topmost);
    void forget_browser(const page_window_t& page);
    window::rect_t screen_rect() const;
    page_window_t* find_browser_page(engine::browser_id_t browser) const;
    void open_pop_up(engine::browser_id_t browser, window::handle_t browser_window);

    window::window_system_t& windows_;
    engine::engine_t& engine_;
    main_frame_callables_t callables_;
    main_frame_config_t config_;
    window::handle_t frame_ = 0;
    std::string not_found_page_;
    window::image_t icon_;
    page_registry_t web_pages_;
    page_registry_t offscreen_pages_;
    // Windows whose name went to a newer window: open, but out of reach of the commands.
    std::vector<std::unique_ptr<page_window_t>> unnamed_pages_;
    // Pop-ups pages opened, each in a window of its own that a person closes.
    std::vector<std::unique_ptr<page_window_t>> pop_ups_;
    // Chromium's windows whose browser has no page window yet.
    std::map<engine::browser_id_t, window::handle_t> unclaimed_browser_windows_;
    std::vector<std::function<bool(const window::event_t&)>> event_handlers_;
    std::vector<std::function<void()>> quit_handlers_;
    std::atomic<bool> main_ready_{false};
    bool quitting_ = false;
    frame_router_t router_;
    // Tasks posted for browsers created later find out through it whether the frame is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tovik::ui
