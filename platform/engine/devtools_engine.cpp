/*
 * Implements the engine over one Chromium DevTools connection. Each browser is a page target
 * recorded in a target table under table_mutex_; commands go out through connection_, and answers
 * run as tasks on the engine's own UI thread, which also reads the pipe while idle. start must
 * succeed first: it launches the browser, sets up downloads and auto-attach, and waits for the
 * auto-attach answer. Painting combines a screencast handed to painter_ with screenshots that
 * sizes_ asks for after resizes; painter_ can also ask for a last picture. Input, scripts, focus
 * and visibility each become protocol commands sent to the page's session.
 */
#include "platform/engine/devtools_engine.hpp"

#include <unistd.h>

#include "foundation/log_format.hpp"
#include "platform/engine/browser_shortcuts.hpp"
#include "platform/engine/browser_switches.hpp"
#include "platform/engine/devtools_input.hpp"
#include "platform/engine/devtools_session.hpp"
#include "platform/engine/focus_script.hpp"
#include "platform/engine/png_image.hpp"

namespace engine {
namespace {

// Screencast frames and screenshots arrive as base64 PNG. A failed decode returns false before the
// frame is touched.
bool decode_screencast_frame(const std::string& encoded, paint_frame_t& frame) {
    argb_image_t image;
    if (!decode_png_argb(base64_decode(encoded), image)) {
        return false;
    }
    frame.width = image.width;
    frame.height = image.height;
    frame.argb = std::move(image.pixels);
    frame.opaque = image.opaque;
    return true;
}

}  // namespace

std::unique_ptr<engine_t> make_devtools_engine() {
    return std::make_unique<devtools_engine_t>();
}

// painter_ gets the decoder, a logger that tolerates an unset log, and a way to ask for a last
// picture. ui_ reads the connection while idle, so pipe traffic can be handled on the UI thread as
// well.
devtools_engine_t::devtools_engine_t()
    : painter_(
          decode_screencast_frame,
          [this](logger::level_t level, const std::string& text) {
              if (settings_.log) {
                  settings_.log(level, text);
              }
          },
          [this](browser_id_t browser) { ask_for_last_picture(browser); }),
      ui_([this](int wake_fd) { connection_.read_while_idle(wake_fd); }) {}

devtools_engine_t::~devtools_engine_t() {
    shutdown();
}

bool devtools_engine_t::start(const settings_t& settings, handler_t& handler) {
    // A second start while running succeeds without taking the new settings or handler.
    if (running_) {
        return true;
    }
    settings_ = settings;
    handler_ = &handler;
    {
        // The flags are reset before the connection starts, so a close or answer from an earlier
        // run cannot end this run's wait.
        std::lock_guard lock(start_mutex_);
        start_answered_ = false;
        browser_gone_ = false;
    }
    if (!ui_.start(settings_.log)) {
        log_format(settings_.log, logger::level_t::error, "engine: no UI thread");
        return false;
    }
    // The UI thread records its id as its first task, which on_ui_thread compares against.
    ui_.push([this] { ui_thread_ = std::this_thread::get_id(); });
    painter_.start();

    // Running as root (effective uid 0) and the shared-memory check are passed to the switch
    // builder.
    const auto switches =
        browser_switches(geteuid() == 0, settings_.switches, shared_memory_is_small());
    devtools_connection_t::callbacks_t callbacks;
    callbacks.on_event = [this](Json::Value message) { on_message(std::move(message)); };
    // Events are handled on the thread that read them; answers are queued to the UI thread.
    callbacks.run_reply = [this](std::function<void()> reply) { run_on_ui(std::move(reply)); };
    // A closed pipe wakes the wait below, so a browser that died does not hold start for the whole
    // timeout.
    callbacks.on_closed = [this] {
        std::lock_guard lock(start_mutex_);
        browser_gone_ = true;
        start_wake_.notify_all();
    };
    // On failure the threads started above are stopped again, leaving the engine as it was before
    // start.
    if (!connection_.start(settings_.executable, switches, settings_.log, std::move(callbacks))) {
        painter_.stop();
        ui_.stop();
        return false;
    }
    running_ = true;

    Json::Value downloads;
    // allowAndName keeps downloads under generated names in the connection's download folder and
    // reports their progress as events.
    downloads["behavior"] = "allowAndName";
    downloads["downloadPath"] = connection_.download_folder().string();
    downloads["eventsEnabled"] = true;
    send("", "Browser.setDownloadBehavior", downloads);
    // This answer alone decides whether start succeeds: no error means targets will attach to the
    // browser session.
    send("", "Target.setAutoAttach", auto_attach_params(),
         [this](const Json::Value&, const Json::Value& error) {
             {
                 std::lock_guard lock(table_mutex_);
                 table_.set_attached_to_browser(error.isNull());
             }
             std::lock_guard lock(start_mutex_);
             start_answered_ = true;
             start_wake_.notify_all();
         });

    bool attached = false;
    {
        std::unique_lock lock(start_mutex_);
        // Returns on the answer, on the pipe's close, or after start_timeout, whichever comes
        // first.
        start_wake_.wait_for(lock, settings_.start_timeout,
                             [this] { return start_answered_ || browser_gone_; });
        // Lock order here is start_mutex_ then table_mutex_. The auto-attach reply takes each lock
        // in turn, never both.
        std::lock_guard table(table_mutex_);
        // A timeout or closed pipe leaves start_answered_ false. An answer with an error leaves
        // the table unattached. Either way start fails.
        attached = start_answered_ && table_.attached_to_browser();
    }
    if (!attached) {
        log_format(settings_.log, logger::level_t::error,
                   "engine: the browser did not answer on its pipe");
        // A browser that never answered gets no time to close itself.
        stop(std::chrono::milliseconds(0));
        return false;
    }
    return true;
}

void devtools_engine_t::shutdown() {
    stop(std::chrono::seconds(5));
}

void devtools_engine_t::stop(std::chrono::milliseconds grace) {
    // After the first stop the connection is no longer running, so later calls, including the
    // destructor's shutdown, return here.
    if (!connection_.running()) {
        return;
    }
    running_ = false;
    // Browser.close goes out before the connection stops, so the browser can leave by itself
    // within grace.
    send("", "Browser.close");
    connection_.stop(grace);
    painter_.stop();
    ui_.stop();
    // Per-browser state is dropped, so a later start begins with an empty table.
    std::lock_guard lock(table_mutex_);
    table_.clear();
    refused_popups_.clear();
    unfocused_.clear();
}

void devtools_engine_t::post(std::function<void()> task) {
    ui_.push(std::move(task));
}

bool devtools_engine_t::on_ui_thread() const {
    return ui_thread_.load() == std::this_thread::get_id();
}

void devtools_engine_t::send(const std::string& session, const std::string& method,
                             Json::Value params, devtools_connection_t::reply_fn_t reply) {
    connection_.send(session, method, std::move(params), std::move(reply));
}

// Each task is wrapped so that an exception it throws is logged with the engine prefix rather than
// passed on to the queue.
void devtools_engine_t::run_on_ui(std::function<void()> task) {
    ui_.push([this, task = std::move(task)] {
        try {
            task();
        } catch (const std::exception& error) {
            log_format(settings_.log, logger::level_t::error, "engine: %s", error.what());
        }
    });
}

browser_id_t devtools_engine_t::create_browser(const std::string& url, int width, int height) {
    // 0 is returned when the engine is not running.
    if (!running_) {
        return 0;
    }
    browser_id_t browser = 0;
    std::optional<target_table_t::first_page_t> first_page;
    {
        std::lock_guard lock(table_mutex_);
        browser = table_.next_browser_id();
        // A page the browser opened by itself may be taken for this id; otherwise the request is
        // recorded so the created target can be matched to the id when the reply comes.
        first_page = table_.take_first_page(browser, url, width, height);
        if (!first_page) {
            table_.request_browser(browser, url, width, height);
        }
    }
    if (first_page) {
        // The first page is adopted on the UI thread, and the id is returned at once.
        run_on_ui([this, browser, page = *first_page] { adopt_first_page(browser, page); });
        return browser;
    }
    Json::Value params;
    // The page starts blank and is sent to its URL once it carries the bridge.
    params["url"] = "about:blank";
    // A window of its own, so that hiding one browser hides no other.
    params["newWindow"] = true;
    send("", "Target.createTarget", params,
         [this, browser](const Json::Value& result, const Json::Value& error) {
             // On error the result is null, so target is empty and browser_requested is told the
             // creation failed.
             const std::string target = result["targetId"].asString();
             target_table_t::created_t created;
             {
                 std::lock_guard lock(table_mutex_);
                 created = table_.browser_requested(browser, target, error.isNull());
             }
             if (!error.isNull()) {
                 log_format(settings_.log, logger::level_t::error,
                            "engine: browser %s not created: %s", browser,
                            error["message"].asString());
             }
             // The requested browser is adopted only when the table hands back a session. Any
             // stray target/session pairs returned get fresh ids and are adopted with false
             // instead of true.
             if (!created.session.empty()) {
                 adopt(browser, created.session, target, true);
             }
             for (const auto& [stray_target, stray_session] : created.strays) {
                 browser_id_t stray = 0;
                 {
                     std::lock_guard lock(table_mutex_);
                     stray = table_.next_browser_id();
                 }
                 adopt(stray, stray_session, stray_target, false);
             }
         });
    return browser;
}

std::string devtools_engine_t::page_session(browser_id_t browser) const {
    std::lock_guard lock(table_mutex_);
    const auto* record = table_.browser(browser);
    // Empty both for an unknown browser and for one whose page has not attached yet.
    return record == nullptr ? std::string() : record->session;
}

void devtools_engine_t::close_browser(browser_id_t browser) {
    std::string target;
    {
        std::lock_guard lock(table_mutex_);
        const auto* record = table_.browser(browser);
        if (record == nullptr) {
            return;
        }
        target = record->target;
    }
    Json::Value params;
    params["targetId"] = target;
    // Sent to the browser session by target id, without a reply callback.
    send("", "Target.closeTarget", params);
}

void devtools_engine_t::navigate(browser_id_t browser, const std::string& url) {
    const std::string session = page_session(browser);
    if (!session.empty()) {
        navigate_session(session, url);
    }
}

void devtools_engine_t::navigate_session(const std::string& session, const std::string& url) {
    // An empty URL sends nothing.
    if (!url.empty()) {
        Json::Value params;
        params["url"] = url;
        send(session, "Page.navigate", params);
    }
}

void devtools_engine_t::reload(browser_id_t browser) {
    const std::string session = page_session(browser);
    if (!session.empty()) {
        send(session, "Page.reload");
    }
}

void devtools_engine_t::resize(browser_id_t browser, int width, int height) {
    bool screencast = false;
    {
        std::lock_guard lock(table_mutex_);
        const auto* record = table_.browser(browser);
        // The same size again would only make Chromium lay the page out anew.
        if (record == nullptr || (record->width == width && record->height == height)) {
            return;
        }
        // Only a painting, visible browser has a screencast, and only then does sizes_ wait for a
        // frame at the new size.
        screencast = record->painting && !record->hidden;
        table_.resize(browser, width, height);
    }
    const std::string session = page_session(browser);
    if (session.empty()) {
        return;
    }
    if (screencast) {
        sizes_.await(browser, {width, height});
    }
    // The reply's outcome is not checked; either way the fresh-frame loop is started.
    send(session, "Emulation.setDeviceMetricsOverride", device_metrics(width, height),
         [this, browser](const Json::Value&, const Json::Value&) { ask_for_fresh_frame(browser); });
}

void devtools_engine_t::ask_for_fresh_frame(browser_id_t browser) {
    const std::optional<size_watch_t::request_t> request = sizes_.next_attempt(browser);
    // nullopt from sizes_ ends the loop this method keeps going through its own reply.
    if (!request) {
        return;
    }
    const std::string session = page_session(browser);
    if (session.empty()) {
        // A browser whose page is gone has nothing to capture, so its size watch is dropped.
        sizes_.forget(browser);
        return;
    }
    // The size again: Chromium sometimes lays the page out at the new size but keeps showing
    // it in the old viewport until it is told once more. And a page background that changes
    // and changes back makes it paint the whole page anew, so that a picture taken before all
    // of it was drawn is not left as the last one; the first background differs from the
    // transparent one by the least alpha there is.
    send(session, "Emulation.setDeviceMetricsOverride",
         device_metrics(request->size.width, request->size.height));
    Json::Value background;
    background["color"]["r"] = 0;
    background["color"]["g"] = 0;
    background["color"]["b"] = 0;
    // 1.0 / 255 is about 0.0039, so the background differs from transparent but stays invisible.
    background["color"]["a"] = 1.0 / 255;
    send(session, "Emulation.setDefaultBackgroundColorOverride", background);
    background["color"]["a"] = 0;
    send(session, "Emulation.setDefaultBackgroundColorOverride", background);
    Json::Value shot;
    shot["format"] = "png";
    send(session, "Page.captureScreenshot", shot,
         [this, browser, request = *request](const Json::Value& result, const Json::Value& error) {
             // On error result is null, so picture is empty and the size check below fails too.
             std::string picture = result["data"].asString();
             frame_size_t size;
             if (!error.isNull() || !png_size_base64(picture, size.width, size.height)) {
                 // A failed screenshot drops the watch instead of retrying.
                 sizes_.forget(browser);
                 return;
             }
             // sizes_ decides whether this picture is the one to show; in any case the loop asks
             // whether another attempt is due.
             if (sizes_.take_picture(browser, request, size, picture)) {
                 painter_.submit_picture(browser, std::move(picture));
             }
             ask_for_fresh_frame(browser);
         });
}

void devtools_engine_t::ask_for_last_picture(browser_id_t browser) {
    {
        std::lock_guard lock(table_mutex_);
        const auto* record = table_.browser(browser);
        // Only a painting, visible browser gets a picture; others have no screencast to
        // complement.
        if (record == nullptr || !record->painting || record->hidden) {
            return;
        }
    }
    const std::string session = page_session(browser);
    if (session.empty()) {
        return;
    }
    // A frame that comes meanwhile is newer than the picture, which then goes unshown.
    const unsigned long frames = painter_.submitted(browser);
    Json::Value shot;
    shot["format"] = "png";
    send(session, "Page.captureScreenshot", shot,
         [this, browser, frames](const Json::Value& result, const Json::Value& error) {
             std::string picture = result["data"].asString();
             frame_size_t size;
             // A changed frame count means the screencast delivered something after the request
             // went out.
             if (!error.isNull() || painter_.submitted(browser) != frames ||
                 !png_size_base64(picture, size.width, size.height)) {
                 return;
             }
             {
                 // Taken before a resize that came meanwhile: the resize asks for its own.
                 std::lock_guard lock(table_mutex_);
                 const auto* record = table_.browser(browser);
                 // The picture must match the recorded size exactly; for example, a 800x600 shot
                 // for a browser now recorded as 1024x768 is dropped.
                 if (record == nullptr || record->width != size.width ||
                     record->height != size.height) {
                     return;
                 }
             }
             painter_.submit_picture(browser, std::move(picture));
         });
}

frame_id_t devtools_engine_t::main_frame(browser_id_t browser) const {
    std::lock_guard lock(table_mutex_);
    return table_.main_frame(browser);
}

browser_id_t devtools_engine_t::frame_browser(frame_id_t frame) const {
    std::lock_guard lock(table_mutex_);
    return table_.frame_browser(frame);
}

std::string devtools_engine_t::frame_url(frame_id_t frame) const {
    std::lock_guard lock(table_mutex_);
    return table_.frame_url(frame);
}

std::string devtools_engine_t::devtools_target(browser_id_t browser) const {
    std::lock_guard lock(table_mutex_);
    const auto* record = table_.browser(browser);
    return record == nullptr ? std::string() : record->target;
}

bool devtools_engine_t::trusted(const std::vector<std::string>& origins) const {
    // False with no origins or no trusted_frame callback set; otherwise the callback decides.
    return !origins.empty() && settings_.trusted_frame && settings_.trusted_frame(origins);
}

bool devtools_engine_t::trusted_frame(const std::string& frame) const {
    std::vector<std::string> origins;
    {
        std::lock_guard lock(table_mutex_);
        origins = table_.frame_origins(frame);
    }
    return trusted(origins);
}

bool devtools_engine_t::run_trusted_script(frame_id_t frame, const std::string& script) {
    std::optional<target_table_t::frame_route_t> route;
    {
        std::lock_guard lock(table_mutex_);
        route = table_.frame_route(frame);
    }
    // The origins were read with the context: the check holds for the document it names.
    if (!route || route->context == 0 || !trusted(route->origins)) {
        return false;
    }
    run_in_context(*route, script);
    return true;
}

bool devtools_engine_t::run_script(frame_id_t frame, const std::string& script) {
    std::optional<target_table_t::frame_route_t> route;
    {
        std::lock_guard lock(table_mutex_);
        route = table_.frame_route(frame);
    }
    // Unlike run_trusted_script, this returns true for a known frame even when the script could
    // not run.
    if (!route) {
        return false;
    }
    // Between two documents the frame has no context; the script had nowhere to run.
    if (route->context != 0) {
        run_in_context(*route, script);
    }
    return true;
}

void devtools_engine_t::run_in_context(const target_table_t::frame_route_t& route,
                                       const std::string& script) {
    Json::Value params;
    params["expression"] = script;
    params["contextId"] = route.context;
    // Fire and forget: no reply callback, so errors in the script go unseen.
    send(route.session, "Runtime.evaluate", params);
}

void devtools_engine_t::evaluate(frame_id_t frame, const std::string& script, evaluate_fn_t done) {
    std::optional<target_table_t::frame_route_t> route;
    {
        std::lock_guard lock(table_mutex_);
        route = table_.frame_route(frame);
    }
    if (!route || route->context == 0) {
        // Posted rather than called directly, so done runs on the UI thread and never inside
        // evaluate, as it does on the reply path.
        post([done] { done(false, Json::Value("no such frame")); });
        return;
    }
    Json::Value params;
    params["expression"] = script;
    params["contextId"] = route->context;
    // returnByValue makes the result a JSON value rather than a remote object reference, and
    // awaitPromise waits for a returned promise to settle.
    params["returnByValue"] = true;
    params["awaitPromise"] = true;
    send(route->session, "Runtime.evaluate", params,
         [done](const Json::Value& result, const Json::Value& error) {
             // There are three outcomes: a protocol error's message, a thrown exception's
             // description, or the value itself.
             if (!error.isNull()) {
                 done(false, error["message"]);
             } else if (result.isMember("exceptionDetails")) {
                 done(false, result["exceptionDetails"]["exception"]["description"]);
             } else {
                 done(true, result["result"]["value"]);
             }
         });
}

void devtools_engine_t::set_paint_sink(paint_sink_t sink) {
    painter_.set_sink(std::move(sink));
}

void devtools_engine_t::start_painting(browser_id_t browser) {
    if (set_painting(browser, true)) {
        apply_painting(browser);
    }
}

void devtools_engine_t::stop_painting(browser_id_t browser) {
    if (set_painting(browser, false)) {
        apply_painting(browser);
    }
}

bool devtools_engine_t::set_painting(browser_id_t browser, bool painting) {
    std::lock_guard lock(table_mutex_);
    auto* record = table_.browser(browser);
    if (record == nullptr) {
        return false;
    }
    // The flag is stored even before the page attaches.
    record->painting = painting;
    // A browser still being created takes the setting once its page attaches.
    return !record->session.empty();
}

void devtools_engine_t::set_visible(browser_id_t browser, bool visible) {
    {
        std::lock_guard lock(table_mutex_);
        auto* record = table_.browser(browser);
        // An unchanged visibility sends nothing.
        if (record == nullptr || record->hidden == !visible) {
            return;
        }
        record->hidden = !visible;
        if (record->session.empty()) {
            return;  // applied once its page attaches
        }
    }
    // Visibility goes first, and painting is then redone because a hidden browser must not
    // screencast.
    apply_visibility(browser);
    apply_painting(browser);
}

void devtools_engine_t::set_focus(browser_id_t browser, bool focused) {
    std::optional<target_table_t::frame_route_t> route;
    {
        std::lock_guard lock(table_mutex_);
        // unfocused_ holds the browsers told they lost focus. erase and insert report whether
        // anything changed, so repeating the same state sends nothing.
        const bool changed =
            focused ? unfocused_.erase(browser) > 0 : unfocused_.insert(browser).second;
        if (!changed) {
            return;
        }
        route = table_.frame_route(table_.main_frame(browser));
    }
    // Between two documents there is no context: the next document is told when it has one.
    if (route && route->context != 0) {
        Json::Value params;
        params["expression"] = focus_call(focused);
        params["contextId"] = route->context;
        send(route->session, "Runtime.evaluate", params);
    }
}

void devtools_engine_t::apply_visibility(browser_id_t browser) {
    std::string target;
    bool hidden = false;
    {
        std::lock_guard lock(table_mutex_);
        const auto* record = table_.browser(browser);
        if (record == nullptr) {
            return;
        }
        target = record->target;
        hidden = record->hidden;
    }
    // Headless Chromium gives every window a state: a minimised one hides its pages.
    Json::Value window;
    window["targetId"] = target;
    // The window is looked up first, because bounds are set per window, not per target. hidden is
    // captured now, so a later change sends its own pair of commands.
    send("", "Browser.getWindowForTarget", window,
         [this, hidden](const Json::Value& result, const Json::Value& error) {
             if (!error.isNull()) {
                 return;
             }
             Json::Value bounds;
             bounds["windowId"] = result["windowId"];
             bounds["bounds"]["windowState"] = hidden ? "minimized" : "normal";
             // An error from the lookup leaves the window as it is.
             send("", "Browser.setWindowBounds", bounds);
         });
}

void devtools_engine_t::apply_painting(browser_id_t browser) {
    std::string session;
    bool painting = false;
    bool screencast = false;
    bool blank = false;
    int width = 0;
    int height = 0;
    int documents = 0;
    {
        std::lock_guard lock(table_mutex_);
        const auto* record = table_.browser(browser);
        if (record == nullptr) {
            return;
        }
        documents = record->documents;
        session = record->session;
        painting = record->painting;
        screencast = record->painting && !record->hidden;
        blank = record->blank_start;
        width = record->width;
        height = record->height;
    }
    if (painting) {
        // A painting page gets a fully transparent default background, so only the page's own
        // content is opaque.
        Json::Value transparent;
        transparent["color"]["r"] = 0;
        transparent["color"]["g"] = 0;
        transparent["color"]["b"] = 0;
        transparent["color"]["a"] = 0;
        send(session, "Emulation.setDefaultBackgroundColorOverride", transparent);
    } else {
        // No color in the params clears the background override.
        send(session, "Emulation.setDefaultBackgroundColorOverride");
    }
    if (!screencast) {
        // Stopping a screencast that never started is also sent; the reply is not checked.
        send(session, "Page.stopScreencast");
        sizes_.forget(browser);
        painter_.forget(browser);
        return;
    }
    if (blank) {
        return;  // the screencast starts when the page's first document commits
    }
    // A started screencast sends the page's current state first; should that frame not come
    // at the page's size, a fresh picture is asked for.
    sizes_.await(browser, {width, height});
    Json::Value params;
    params["format"] = "png";
    params["everyNthFrame"] = 1;
    send(session, "Page.startScreencast", params,
         [this, browser, documents](const Json::Value&, const Json::Value& error) {
             if (!error.isNull()) {
                 bool again = false;
                 {
                     std::lock_guard lock(table_mutex_);
                     again = table_.screencast_refused(browser, documents);
                 }
                 if (again) {
                     apply_painting(browser);
                 }
                 return;
             }
             // A started screencast begins the fresh-frame loop, which checks that a frame comes
             // at the awaited size.
             ask_for_fresh_frame(browser);
         });
}

void devtools_engine_t::send_key_event(browser_id_t browser, const key_event_t& key) {
    post([this, browser, key] {
        // Runs on the UI thread: the handler may consume the key, and browser shortcuts never
        // reach the page.
        if (handler_->on_pre_key_event(browser, key) || is_browser_shortcut(key)) {
            return;
        }
        const std::string session = page_session(browser);
        if (!session.empty()) {
            send(session, "Input.dispatchKeyEvent", key_event_params(key));
        }
    });
}

void devtools_engine_t::send_mouse_event(browser_id_t browser, const mouse_event_t& mouse) {
    // Through the same queue as the keys, so that both reach the page in the order sent.
    post([this, browser, mouse] {
        const std::string session = page_session(browser);
        if (!session.empty()) {
            // A browser whose page has not attached yet drops the event.
            send(session, "Input.dispatchMouseEvent", mouse_event_params(mouse));
        }
    });
}

}  // namespace engine
