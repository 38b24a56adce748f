#pragma once
// Our browser engine: browsers, their frames, script in frames, a script binding in every
// frame, request filtering, painted frames and input. Every handler callback and every posted
// task runs on the engine's UI thread, one at a time, in arrival order.
#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/logger.hpp"

namespace engine {

// Browsers are numbered 1, 2, 3 ... in creation order; 0 is no browser.
using browser_id_t = std::int32_t;
// Frames carry identifiers of the engine's own; 0 is no frame.
using frame_id_t = std::int64_t;

struct settings_t {
    std::string executable;
    // Switches passed to the browser as they are, after the engine's own.
    std::vector<std::string> switches;
    // A function of this name is bound in every frame; calls reach on_binding_called.
    std::string binding_name;
    // Runs at the start of every new document of every frame, before the page's own script.
    std::string document_script;
    // Every request of every page waits for on_before_resource_load; off, requests go out
    // without the round trip to ask.
    bool filter_requests = true;
    // Whether a frame is trusted, from the origins of its document and of every frame above
    // it, nearest first ("" where one is not known yet). A trusted frame's fetches and XHRs get
    // their answers from any origin, as though each server allowed it; only trusted frames run
    // run_trusted_script. None trusts no frame.
    std::function<bool(const std::vector<std::string>& origins)> trusted_frame;
    std::chrono::milliseconds start_timeout{30000};
    logger::log_fn_t log;
};

struct load_end_t {
    browser_id_t browser = 0;
    frame_id_t frame = 0;
    bool main_frame = false;
    std::string url;
    // The document's HTTP status; 0 when the document came from no HTTP response.
    int http_status = 0;
};

struct load_error_t {
    browser_id_t browser = 0;
    frame_id_t frame = 0;
    bool main_frame = false;
    // Chromium's network error code (ERR_ABORTED is -3) and its name ("net::ERR_ABORTED").
    int error_code = 0;
    std::string error_text;
    std::string url;
};

struct binding_call_t {
    browser_id_t browser = 0;
    frame_id_t frame = 0;
    std::string payload;
    // The calling document's origin as Chromium reports it for the execution context
    // ("http://127.0.0.1:8080", "://" for opaque origins); the basis for trusting the caller.
    std::string origin;
    // The origins of the frames above the caller's, nearest first ("" where one is not known).
    std::vector<std::string> origins_above;
};

struct popup_t {
    browser_id_t opener = 0;
    frame_id_t opener_frame = 0;
    std::string url;
};

struct download_t {
    browser_id_t browser = 0;
    std::string url;
    std::string suggested_name;
};

// The modifiers of key and mouse events, as bits.
namespace modifier {
constexpr int alt = 1;
constexpr int ctrl = 2;
constexpr int meta = 4;
constexpr int shift = 8;
}  // namespace modifier

struct key_event_t {
    enum class type_t { raw_key_down, key_down, key_up, character };
    type_t type = type_t::raw_key_down;
    int windows_key_code = 0;
    int native_key_code = 0;
    std::string key;    // DOM key value, "F5", "a"
    std::string code;   // DOM code value, "F5", "KeyA"
    std::string text;   // the characters the key produces
    int modifiers = 0;  // modifier bits
};

struct mouse_event_t {
    enum class type_t { pressed, released, moved, wheel };
    enum class button_t { none, left, middle, right };
    type_t type = type_t::moved;
    button_t button = button_t::none;
    double x = 0;
    double y = 0;
    int click_count = 0;
    double delta_x = 0;
    double delta_y = 0;
    int modifiers = 0;  // modifier bits
};

// One painted frame of a browser: rows of 0xAARRGGBB pixels (as X's 32-bit images and cairo's
// ARGB surfaces take them), colours premultiplied by alpha (as Chromium paints them).
struct paint_frame_t {
    browser_id_t browser = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
    bool opaque = false;  // every alpha is 0xff
};

// Takes painted frames. Called on the engine's paint thread, never on its UI thread, one frame
// at a time and in order for each browser; the frame and its pixels are the sink's to keep or
// move on (the window layer posts them to its own thread). A sink that is slower than the page
// makes frames be skipped, never queued: only the newest frame of each browser waits.
using paint_sink_t = std::function<void(paint_frame_t frame)>;

class handler_t {
public:
    virtual ~handler_t() = default;
    virtual void on_after_created(browser_id_t /*browser*/) {}
    virtual void on_before_close(browser_id_t /*browser*/) {}
    virtual void on_load_end(const load_end_t& /*load*/) {}
    virtual void on_load_error(const load_error_t& /*error*/) {}
    virtual void on_binding_called(const binding_call_t& /*call*/) {}
    // True keeps the engine from opening the pop-up; the handler deals with the URL.
    virtual bool on_before_popup(const popup_t& /*popup*/) { return false; }
    // True consumes the key: the page never sees it.
    virtual bool on_pre_key_event(browser_id_t /*browser*/, const key_event_t& /*key*/) {
        return false;
    }
    // The full path to save the download to; empty cancels it.
    virtual std::string on_before_download(const download_t& /*download*/) { return {}; }
    virtual void on_download_complete(browser_id_t /*browser*/, const std::string& /*path*/) {}
    // Runs on the engine's I/O thread, not the UI thread: false cancels the request.
    virtual bool on_before_resource_load(const std::string& /*url*/) { return true; }
};

class engine_t {
public:
    using evaluate_fn_t = std::function<void(bool ok, const Json::Value& value)>;

    virtual ~engine_t() = default;

    // False when the browser cannot be started or does not answer in time.
    virtual bool start(const settings_t& settings, handler_t& handler) = 0;
    // Closes every browser, ends the browser process and removes its profile.
    virtual void shutdown() = 0;

    virtual void post(std::function<void()> task) = 0;
    virtual bool on_ui_thread() const = 0;

    // Asynchronous: on_after_created reports the browser before any of its loads. Returns the
    // identifier the browser will have, 0 when the engine is not running.
    virtual browser_id_t create_browser(const std::string& url, int width, int height) = 0;
    virtual void close_browser(browser_id_t browser) = 0;
    virtual void navigate(browser_id_t browser, const std::string& url) = 0;
    virtual void reload(browser_id_t browser) = 0;
    virtual void resize(browser_id_t browser, int width, int height) = 0;

    virtual frame_id_t main_frame(browser_id_t browser) const = 0;
    // The frame's browser, 0 when the frame is gone.
    virtual browser_id_t frame_browser(frame_id_t frame) const = 0;
    virtual std::string frame_url(frame_id_t frame) const = 0;
    // The browser's page target as DevTools names it ("/devtools/page/<target>"); empty while
    // unknown and for engines without one.
    virtual std::string devtools_target(browser_id_t /*browser*/) const { return {}; }
    // Runs the script in the frame's current document; false when the frame is gone.
    virtual bool run_script(frame_id_t frame, const std::string& script) = 0;
    // The same, only when settings' trusted_frame trusts the very document the script goes to;
    // false otherwise.
    virtual bool run_trusted_script(frame_id_t frame, const std::string& script) = 0;
    // Runs the script and hands its value (or the exception's description) to done.
    virtual void evaluate(frame_id_t frame, const std::string& script, evaluate_fn_t done) = 0;

    // Where painted frames go; may be set or replaced at any time, also before start.
    virtual void set_paint_sink(paint_sink_t sink) = 0;
    // Painted frames to the sink with a transparent page background.
    virtual void start_painting(browser_id_t browser) = 0;
    virtual void stop_painting(browser_id_t browser) = 0;
    // A hidden browser paints nothing and its pages see document.visibilityState "hidden", so
    // Chromium throttles their timers and animations; shown again, a painting browser sends
    // its current state at once. Browsers start shown.
    virtual void set_visible(browser_id_t browser, bool visible) = 0;
    // Whether the browser's window has the keyboard focus: the page sees focus and blur
    // events and document.hasFocus() follows it, also in documents loaded later. Browsers
    // start focused.
    virtual void set_focus(browser_id_t browser, bool focused) = 0;
    // Keys and mouse events reach the page in the order of these calls, whatever their kind.
    // Keys are offered to on_pre_key_event first, then to the page unless consumed.
    virtual void send_key_event(browser_id_t browser, const key_event_t& key) = 0;
    virtual void send_mouse_event(browser_id_t browser, const mouse_event_t& mouse) = 0;
};

// The engine that drives Chromium over the DevTools protocol on a pipe.
std::unique_ptr<engine_t> make_devtools_engine();

}  // namespace engine
