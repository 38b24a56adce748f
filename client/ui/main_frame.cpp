/*
 * Owns the hidden tool window that other programs find by its text, and every page window the
 * client opens. Pages are kept in named registries for windowed and offscreen pages, plus lists
 * for displaced and pop-up pages. Opening a page creates its window and then asks for a browser,
 * whose id comes back later and is attached on the window thread only while the frame lives. Pages
 * that are not adopted then get painted frames through the router. Frame window events go to quit
 * handling first and then to the registered handlers in order.
 */
#include "client/ui/main_frame.hpp"

#include <stdexcept>
#include <utility>

#include "client/ui/frame_icon.hpp"
#include "client/ui/work_area_placement.hpp"
#include "foundation/log_format.hpp"

namespace tovik::ui {
namespace {

// The text other programs look the frame up by.
constexpr const char* frame_text_prefix = "@12221#";
constexpr const char* main_page = "main";
// The main page's size: doubled on screens 4096 pixels wide or more.
constexpr window::extent_t main_page_size{1130, 780};
constexpr int large_screen_width = 4096;
// The main page's drag strip, as edges relative to the window.
constexpr window::rect_t main_page_drag_strip{0, 0, 1222, 80};
// Closing it ends the client.
constexpr const char* index_page = "index";
constexpr window::extent_t devtools_size{1024, 768};
// Pop-ups that pages open with [web] wnd_pop "on".
constexpr window::extent_t pop_up_size{800, 600};
// The frame's icon, which every windowed page carries too.
constexpr int icon_size = 32;
// A grey page with the centred text "404 not found ~~~". A data: URL, so '#' and '%' stay out.
constexpr const char* built_in_not_found_page =
    "data:text/html,<html> <head> <meta charset=\"UTF-8\"> <title>Not Found</title> "
    "<style>body{height:100vh;margin:0;display:flex;align-items:center;justify-content:center;"
    "background:grey;color:white;font:36px sans-serif}</style> </head> "
    "<body>  404 not found ~~~  </body> </html>";

}  // namespace

main_frame_t::main_frame_t(window::window_system_t& windows, engine::engine_t& engine,
                           main_frame_callables_t callables, main_frame_config_t config)
    : windows_(windows),
      engine_(engine),
      callables_(std::move(callables)),
      config_(std::move(config)),
      not_found_page_(built_in_not_found_page),
      icon_(frame_icon(icon_size)),
      router_(windows) {
    window::window_options_t options;
    options.title = frame_text_prefix + config_.app_name;
    options.class_name = config_.app_name;
    // Never shown; a window needs some size, so the smallest at the screen origin.
    options.rect = window::rect_t::from_size(0, 0, 1, 1);
    options.style.tool = true;
    frame_ = windows_.create_window(options, [this](window::handle_t, const window::event_t& e) {
        return handle_frame_event(e);
    });
    // When creation fails, frame_ stays 0, and the icon and the destructor both skip it.
    if (frame_ != 0) {
        windows_.set_icon(frame_, icon_);
    }
}

main_frame_t::~main_frame_t() {
    if (frame_ != 0 && windows_.exists(frame_)) {
        windows_.destroy_window(frame_);
    }
}

void main_frame_t::to_browser(const std::string& wnd_id, const std::string& content) {
    bool known = false;
    try {
        // The lookup runs inside windows_.call, on the window loop, and its answer comes back
        // here; a name that no page has gets no content.
        known = windows_.call([&] { return find_page_window(wnd_id) != 0; });
    } catch (const std::runtime_error&) {
        return;  // the window loop has ended: no page is shown any more
    }
    if (known) {
        callables_.call_to_browser(wnd_id, content);
    }
}

void main_frame_t::add_quit_handler(std::function<void()> handler) {
    quit_handlers_.push_back(std::move(handler));
}

void main_frame_t::quit_client() {
    // quitting_ turns a second call, from a quit handler or from another close of index or main,
    // into a no-op.
    if (quitting_) {
        return;
    }
    quitting_ = true;
    log_format(callables_.log, logger::level_t::info, "main process quit");
    // Handlers, such as the tray icon's removal, run before the player stops and the clients end.
    for (const auto& handler : quit_handlers_) {
        handler();
    }
    callables_.stop_player();
    callables_.end_other_clients();
    callables_.end_client();
}

void main_frame_t::add_event_handler(std::function<bool(const window::event_t&)> handler) {
    event_handlers_.push_back(std::move(handler));
}

bool main_frame_t::handle_frame_event(const window::event_t& event) {
    // The quit message is answered here, before any registered handler can see it.
    if (event.kind == window::event_kind_t::message && event.message == frame_quit_message) {
        quit_client();
        return true;
    }
    if (event.kind == window::event_kind_t::close_request) {
        return true;  // the frame lives as long as the client
    }
    // Handlers are tried in the order they were added; the first to return true ends the search,
    // and an event that none claims returns false.
    for (const auto& handler : event_handlers_) {
        if (handler(event)) {
            return true;
        }
    }
    return false;
}

window::rect_t main_frame_t::screen_rect() const {
    const window::extent_t screen = windows_.screen_size();
    return window::rect_t::from_size(0, 0, screen.width, screen.height);
}

void main_frame_t::pop_wnd(const page_request_t& request) {
    // Placed in the work area first; fullscreen and offscreen requests take the whole screen from
    // the origin instead, so their location, width and height count for nothing.
    window::rect_t rect =
        place_in_work_area(request.location, request.width, request.height, windows_.work_area());
    if (request.is_fullscreen || request.osr) {
        rect = screen_rect();
    }
    if (request.osr) {
        pop_offscreen(request, rect);
    } else {
        pop_windowed(request, rect);
    }
}

void main_frame_t::open_main_page(const std::string& name, const std::string& url, bool osr,
                                  bool fullscreen) {
    const window::extent_t screen = windows_.screen_size();
    log_format(callables_.log, logger::level_t::debug, "当前分辨率大小=%d*%d", screen.width,
               screen.height);
    // A 3840-wide screen keeps 1130 by 780; a screen 4096 or wider gets 2260 by 1560.
    const int scale = screen.width >= large_screen_width ? 2 : 1;
    page_request_t request;
    request.title = name;
    request.wnd_id = name;
    request.url = url;
    request.location = "center";
    request.width = main_page_size.width * scale;
    request.height = main_page_size.height * scale;
    request.osr = osr;
    request.is_top = true;
    request.is_taskbar_ico = true;
    request.is_fullscreen = fullscreen;
    log_format(callables_.log, logger::level_t::debug, "调整分辨率大小=%d*%d", request.width,
               request.height);
    // "blank" names no page, as an empty url does.
    if (url.empty() || url == "blank") {
        return;
    }
    pop_wnd(request);
    // The strip takes effect only for a windowed main page, since set_drag_zone searches
    // web_pages_ alone.
    set_drag_zone(name, main_page_drag_strip);
}

void main_frame_t::open_devtools(engine::browser_id_t inspected, const std::string& url) {
    page_request_t request;
    request.title = "DevTools";
    // One window for each page inspected.
    request.wnd_id = "devtools_" + std::to_string(inspected);
    request.url = url;
    request.is_taskbar_ico = true;
    request.is_resizing = true;
    window::handle_t owner = 0;
    // Both registries are searched and the last match wins; when nothing matches, owner stays 0
    // and the window has no owner.
    for (const page_registry_t* registry : {&web_pages_, &offscreen_pages_}) {
        if (const page_window_t* page = registry->find_browser(inspected)) {
            owner = page->window_handle();
        }
    }
    // Owned by the inspected page's window, it comes in front of it even when that window
    // stays topmost, as the main page does.
    pop_windowed(request,
                 place_in_work_area("center", devtools_size.width, devtools_size.height,
                                    windows_.work_area()),
                 owner);
}

void main_frame_t::pop_windowed(const page_request_t& request, const window::rect_t& rect,
                                window::handle_t owner) {
    // A page already open under this wnd_id is only brought forward; the new url and rect are
    // ignored.
    if (page_window_t* known = web_pages_.find(request.wnd_id)) {
        bring_to_front(known->window_handle(), request.is_top);
        return;
    }
    page_window_options_t options;
    options.name = request.wnd_id;
    options.title = request.title;
    options.rect = rect;
    options.kind = page_kind_t::windowed;
    options.resizable = request.is_resizing;
    options.full_screen = request.is_fullscreen;
    options.taskbar_button = request.is_taskbar_ico;
    options.owner = owner;
    options.adopted = config_.adopt_browser_windows;
    page_window_t* page = open_page(web_pages_, std::move(options), request.url);
    if (page == nullptr) {
        return;
    }
    const window::handle_t window = page->window_handle();
    windows_.set_icon(window, icon_);
    // The main window is published and hidden; frame_events_t shows it later, once main_ready
    // holds or its looks run out.
    if (request.wnd_id == main_page) {
        callables_.publish_main_window(window);
        // Stays hidden until the page is ready to be seen.
        windows_.show(window, window::show_t::hide);
        windows_.set_text(window, config_.product_title);
    } else {
        bring_to_front(window, request.is_top);
    }
    const window::rect_t actual = windows_.window_rect(window);
    log_format(callables_.log, logger::level_t::debug, "实际创建浏览器窗口后=%d*%d", actual.width(),
               actual.height());
}

void main_frame_t::pop_offscreen(const page_request_t& request, const window::rect_t& rect) {
    // An offscreen page that is already open is only shown again in its normal state.
    if (page_window_t* known = offscreen_pages_.find(request.wnd_id)) {
        windows_.show(known->window_handle(), window::show_t::show_normal);
        return;
    }
    const bool main = request.wnd_id == main_page;
    page_window_options_t options;
    options.name = request.wnd_id;
    options.rect = rect;
    options.kind = page_kind_t::offscreen;
    options.taskbar_button = request.is_taskbar_ico;
    options.reload_on_f5 = main && config_.reload_main_on_f5;
    options.yields_focus_to_game = !config_.web_debug;
    page_window_t* page = open_page(offscreen_pages_, std::move(options), request.url);
    if (page == nullptr) {
        return;
    }
    // The offscreen main page is published but not shown here; other pages appear at once.
    if (main) {
        callables_.publish_main_window(page->window_handle());
        windows_.set_text(page->window_handle(), config_.product_title);
    } else {
        windows_.show(page->window_handle(), window::show_t::show_normal);
    }
}

page_window_t* main_frame_t::open_page(page_registry_t& registry, page_window_options_t options,
                                       const std::string& url) {
    // The name and size are copied out first because options is moved into the page.
    const std::string wnd_id = options.name;
    const window::extent_t size{options.rect.width(), options.rect.height()};
    auto created = std::make_unique<page_window_t>(windows_, engine_, std::move(options));
    const window::handle_t window = created->window_handle();
    // When the window could not be created, the page is dropped at once and no browser is asked
    // for.
    if (window == 0) {
        return nullptr;
    }
    page_window_t* page = created.get();
    // put hands back any page that held the same name; it moves to unnamed_pages_, so it stays
    // alive and can still be found by its window, while the name now leads to the new page.
    if (auto older = registry.put(wnd_id, std::move(created))) {
        unnamed_pages_.push_back(std::move(older));
    }
    if (page->options().kind == page_kind_t::windowed) {
        log_format(callables_.log, logger::level_t::debug, "实际创建浏览器窗口前=%d*%d", size.width,
                   size.height);
    }
    // The callback posts the attach to the window loop, and the weak alive_ token makes that task
    // do nothing once the frame is gone.
    std::weak_ptr<bool> alive = alive_;
    callables_.create_browser(wnd_id, url, window, size,
                              [this, alive, window](engine::browser_id_t browser) {
                                  windows_.post_task([this, alive, window, browser] {
                                      if (alive.lock()) {
                                          attach_browser(window, browser);
                                      }
                                  });
                              });
    return page;
}

void main_frame_t::attach_browser(window::handle_t window, engine::browser_id_t browser) {
    page_window_t* page = find_page(window);
    if (page == nullptr) {
        // The window closed before its browser came: nothing would show the page.
        engine_.close_browser(browser);
        return;
    }
    page->attach(browser);
    // Attaching a browser to any windowed page sets main_ready_, which frame_events_t waits on
    // before it shows the main page.
    if (page->options().kind == page_kind_t::windowed) {
        main_ready_ = true;
    }
    // A browser window that the engine reported before this attach was kept by browser id and is
    // claimed now.
    if (const auto waiting = unclaimed_browser_windows_.find(browser);
        waiting != unclaimed_browser_windows_.end()) {
        page->take_browser_window(waiting->second);
        unclaimed_browser_windows_.erase(waiting);
    }
    // Only pages that are not adopted are registered with the router and have painting started,
    // and registering also presents any frame that arrived early.
    if (!page->options().adopted) {
        router_.add(browser, *page);
        engine_.start_painting(browser);
    }
}

page_window_t* main_frame_t::find_browser_page(engine::browser_id_t browser) const {
    // The named registries are searched before the displaced and pop-up lists, and the first match
    // is returned.
    for (const page_registry_t* registry : {&web_pages_, &offscreen_pages_}) {
        if (page_window_t* page = registry->find_browser(browser)) {
            return page;
        }
    }
    for (const auto* pages : {&unnamed_pages_, &pop_ups_}) {
        for (const auto& page : *pages) {
            if (page->browser() == browser) {
                return page.get();
            }
        }
    }
    return nullptr;
}

void main_frame_t::browser_window_opened(const engine::page_window_opened_t& opened,
                                         window::handle_t browser_window) {
    // A pop-up gets a new page window of its own, whatever its browser id.
    if (opened.popup) {
        open_pop_up(opened.browser, browser_window);
        return;
    }
    if (opened.browser == 0) {
        return;  // Chromium's own, kept out of sight
    }
    if (page_window_t* page = find_browser_page(opened.browser)) {
        page->take_browser_window(browser_window);
        return;
    }
    // Kept until attach_browser finds the page; a second report for the same browser replaces the
    // first.
    unclaimed_browser_windows_[opened.browser] = browser_window;
}

void main_frame_t::open_pop_up(engine::browser_id_t browser, window::handle_t browser_window) {
    page_window_options_t options;
    options.rect =
        place_in_work_area("center", pop_up_size.width, pop_up_size.height, windows_.work_area());
    options.kind = page_kind_t::windowed;
    options.taskbar_button = true;
    options.adopted = true;
    options.closable = true;
    std::weak_ptr<bool> alive = alive_;
    auto pop_up = std::make_unique<page_window_t>(
        windows_, engine_, std::move(options), [this, alive, browser] {
            // Gone: the object goes once its own handler has returned.
            windows_.post_task([this, alive, browser] {
                if (alive.lock()) {
                    std::erase_if(pop_ups_, [browser](const auto& page) {
                        return page->browser() == browser;
                    });
                }
            });
        });
    const window::handle_t window = pop_up->window_handle();
    // Without a window the browser is closed at once, since nothing would show it.
    if (window == 0) {
        engine_.close_browser(browser);
        return;
    }
    pop_up->attach(browser);
    pop_up->set_dragging_enabled(false);
    pop_up->take_browser_window(browser_window);
    windows_.set_icon(window, icon_);
    pop_ups_.push_back(std::move(pop_up));
    bring_to_front(window, false);
}

page_window_t* main_frame_t::find_page(window::handle_t window) const {
    if (window == 0) {
        return nullptr;
    }
    for (const page_registry_t* registry : {&web_pages_, &offscreen_pages_}) {
        if (page_window_t* page = registry->find_window(window)) {
            return page;
        }
    }
    // pop_ups_ are not searched, so a pop-up's window is never found here.
    for (const auto& page : unnamed_pages_) {
        if (page->window_handle() == window) {
            return page.get();
        }
    }
    return nullptr;
}

window::handle_t main_frame_t::open_offscreen_page(const std::string& name, const std::string& url,
                                                   const window::rect_t& rect) {
    page_window_options_t options;
    options.name = name;
    options.rect = rect;
    options.kind = page_kind_t::offscreen;
    options.click_activates = true;
    options.yields_focus_to_game = !config_.web_debug;
    page_window_t* page = open_page(offscreen_pages_, std::move(options), url);
    if (page == nullptr) {
        return 0;
    }
    // Unlike pop_offscreen, opening a name again makes a new page, and open_page moves the older
    // one to unnamed_pages_.
    windows_.show(page->window_handle(), window::show_t::show_normal);
    return page->window_handle();
}

bool main_frame_t::destroy_page(window::handle_t window) {
    // Windowed, then offscreen, then displaced pages are searched; pop-ups are not destroyed here.
    // The page object is freed when it leaves scope, after its browser has been removed from the
    // router.
    std::unique_ptr<page_window_t> page = web_pages_.take_window(window);
    if (!page) {
        page = offscreen_pages_.take_window(window);
    }
    if (!page) {
        for (auto found = unnamed_pages_.begin(); found != unnamed_pages_.end(); ++found) {
            if ((*found)->window_handle() == window) {
                page = std::move(*found);
                unnamed_pages_.erase(found);
                break;
            }
        }
    }
    if (!page) {
        return false;
    }
    forget_browser(*page);
    return true;
}

void main_frame_t::forget_browser(const page_window_t& page) {
    // A page whose browser never arrived reports browser 0 and has nothing to remove from the
    // router.
    if (page.browser() != 0) {
        router_.remove(page.browser());
    }
}

void main_frame_t::bring_to_front(window::handle_t window, bool stay_topmost) {
    windows_.show(window,
                  windows_.is_minimized(window) ? window::show_t::restore : window::show_t::show);
    windows_.set_foreground(window);
    // The window is made topmost and then, unless asked to stay there, set not topmost again,
    // which raises it without pinning it.
    windows_.set_z_order(window, window::z_order_t::topmost);
    if (!stay_topmost) {
        windows_.set_z_order(window, window::z_order_t::not_topmost);
    }
}

void main_frame_t::show_visible(window::handle_t window) {
    const auto debug = [this](const char* text) {
        log_format(callables_.log, logger::level_t::debug, "%s", text);
    };
    if (window == 0) {
        debug("show_visible h is invalid");
        return;
    }
    if (windows_.is_minimized(window)) {
        debug("show_visible h is IsIconic");
        windows_.show(window, window::show_t::restore);
    } else {
        debug("show_visible h is !IsIconic");
        windows_.show(window, window::show_t::show);
    }
    debug("show_visible h set !top");
    windows_.set_foreground(window);
    windows_.set_z_order(window, window::z_order_t::topmost);
    // The same topmost-then-not-topmost pair as bring_to_front, but here the window always ends
    // unpinned.
    windows_.set_z_order(window, window::z_order_t::not_topmost);
}

void main_frame_t::close_page(const std::string& wnd_id) {
    // Closing index ends the client without looking up any page.
    if (wnd_id == index_page) {
        quit_client();
        return;
    }
    // A windowed page leaves the router before its browser closes and its window object goes;
    // closing main then quits the client.
    if (auto page = web_pages_.take(wnd_id)) {
        forget_browser(*page);
        callables_.close_browser(wnd_id);
        page.reset();
        if (wnd_id == main_page) {
            quit_client();
        }
    }
    // An offscreen page of that name is only hidden and stays registered, so it can be shown
    // again.
    if (page_window_t* page = offscreen_pages_.find(wnd_id)) {
        windows_.show(page->window_handle(), window::show_t::hide);
    }
}

void main_frame_t::show_page(const std::string& wnd_id, bool is_top) {
    if (page_window_t* page = web_pages_.find(wnd_id)) {
        // Windowed pages are raised without staying topmost; is_top matters only for offscreen
        // pages.
        bring_to_front(page->window_handle(), false);
    }
    if (page_window_t* page = offscreen_pages_.find(wnd_id)) {
        if (is_top) {
            windows_.set_z_order(page->window_handle(), window::z_order_t::topmost);
            windows_.show(page->window_handle(), window::show_t::show_normal);
        } else {
            show_visible(page->window_handle());
        }
    }
}

void main_frame_t::hide_page(const std::string& wnd_id) {
    for (const page_registry_t* registry : {&web_pages_, &offscreen_pages_}) {
        if (page_window_t* page = registry->find(wnd_id)) {
            // Both registries are searched, so pages of the same name in each are both hidden.
            windows_.show(page->window_handle(), window::show_t::hide);
        }
    }
}

void main_frame_t::minimize_page(const std::string& wnd_id) {
    for (const page_registry_t* registry : {&web_pages_, &offscreen_pages_}) {
        if (page_window_t* page = registry->find(wnd_id)) {
            windows_.show(page->window_handle(), window::show_t::minimize);
        }
    }
}

void main_frame_t::maximize_page(const std::string& wnd_id) {
    if (page_window_t* page = web_pages_.find(wnd_id)) {
        // Maximising is a move to the whole screen; restore_page moves the page back to the rect
        // it was opened with, while offscreen pages are only restored through the window system.
        windows_.move(page->window_handle(), screen_rect());
    }
}

void main_frame_t::restore_page(const std::string& wnd_id) {
    if (page_window_t* page = web_pages_.find(wnd_id)) {
        windows_.move(page->window_handle(), page->options().rect);
    }
    if (page_window_t* page = offscreen_pages_.find(wnd_id)) {
        windows_.show(page->window_handle(), window::show_t::restore);
    }
}

void main_frame_t::set_drag_zone(const std::string& wnd_id, const window::rect_t& zone) {
    if (page_window_t* page = web_pages_.find(wnd_id)) {
        page->set_drag_zone(zone);
        page->set_dragging_enabled(true);
    }
}

void main_frame_t::lock_page(const std::string& wnd_id) {
    if (page_window_t* page = web_pages_.find(wnd_id)) {
        // The lock needs lock_enabled at call time, but the page is raised either way.
        if (callables_.lock_enabled()) {
            page->set_locked(true);
        }
        // Raised but not left topmost: the lock makes it topmost again within its period.
        bring_to_front(page->window_handle(), false);
    }
}

void main_frame_t::unlock_page(const std::string& wnd_id) {
    if (page_window_t* page = web_pages_.find(wnd_id)) {
        page->set_locked(false);
        windows_.show(page->window_handle(), window::show_t::hide);
        // Unlocking also hides the page and takes it off topmost.
        windows_.set_z_order(page->window_handle(), window::z_order_t::not_topmost);
    }
}

window::handle_t main_frame_t::find_page_window(const std::string& wnd_id) const {
    // The windowed registry wins when both hold the name; 0 comes back when neither does.
    for (const page_registry_t* registry : {&web_pages_, &offscreen_pages_}) {
        if (const page_window_t* page = registry->find(wnd_id)) {
            return page->window_handle();
        }
    }
    return 0;
}

}  // namespace tovik::ui
