/*
 * Handles the engine's callbacks for every browser. Browsers are named when created and indexed in
 * the registry. Page calls through the bridge binding are checked against the trusted origins and
 * parsed. UIInt calls go straight to the window callback, while ExcuteCpp calls are posted to the
 * engine's queue for command dispatch. The constructor wires browser_host_t so that command
 * answers reach only trusted frames still in their browser. Load, key, pop-up, download and
 * request events mostly pass on to the callables, and an empty callable is skipped.
 */
#include "client/browser/event_handler.hpp"

#include <algorithm>
#include <filesystem>

#include "client/api/command_dispatch.hpp"
#include "client/api/result_envelope.hpp"
#include "client/browser/bridge_script.hpp"
#include "foundation/config.hpp"
#include "foundation/log_format.hpp"
#include "foundation/text_conversion.hpp"
#include "platform/engine/net_error.hpp"

namespace tovik::browser {
namespace {

const std::wstring config_file = L"config/config.ini";

}  // namespace

// Any URL containing data:text/html is cut to its first 260 bytes; substr counts bytes, not
// characters.
std::string url_for_log(const std::string& url) {
    if (url.find("data:text/html") != std::string::npos) {
        return url.substr(0, 260);
    }
    return url;
}

event_handler_t::event_handler_t(engine::engine_t& engine, const command_registry_t& commands,
                                 callables_t callables)
    : engine_(engine),
      commands_(commands),
      callables_(std::move(callables)),
      debug_(wide_to_utf8(read_ini_value(config_file, L"web", L"debug", L"off"))) {
    // Answers and pushes carry what only trusted pages may see: a frame that went on to a
    // document of another origin, or a page put into a frame of one, gets none of them.
    host_.run_in_frame = [this](std::int32_t browser, std::int64_t frame,
                                const std::string& script) {
        // A frame that no longer belongs to the calling browser gets nothing, even when its origin
        // is trusted.
        return engine_.frame_browser(frame) == browser && engine_.run_trusted_script(frame, script);
    };
    host_.run_in_main_frame = [this](const std::string& name, const std::string& script) {
        const engine::browser_id_t browser = registry_.find(name);
        // An unknown name gives browser 0, and main_frame is then not asked; frame 0 means no
        // script runs and the result is false.
        const engine::frame_id_t frame = browser == 0 ? 0 : engine_.main_frame(browser);
        return frame != 0 && engine_.run_trusted_script(frame, script);
    };
    host_.report = [this](const std::string& line) { report(line); };
}

void event_handler_t::report(const std::string& line) const {
    if (callables_.log) {
        callables_.log(line);
    }
}

engine::browser_id_t event_handler_t::create_browser(
    const std::function<engine::browser_id_t()>& create, naming_fn_t naming,
    window_handle_t window) {
    // pending_mutex_ is held across create(), so on_after_created, which takes the same lock,
    // cannot look for the naming before it is stored, even if the engine reports the browser from
    // another thread meanwhile.
    std::lock_guard lock(pending_mutex_);
    const engine::browser_id_t browser = create();
    // A failed create returns 0 and stores nothing. The lock order is pending_mutex_ then
    // windows_mutex_, and no other method takes both.
    if (browser != 0) {
        pending_names_[browser] = std::move(naming);
        std::lock_guard windows(windows_mutex_);
        windows_[browser] = window;
    }
    return browser;
}

window_handle_t event_handler_t::host_window(engine::browser_id_t browser) const {
    std::lock_guard lock(windows_mutex_);
    const auto found = windows_.find(browser);
    return found == windows_.end() ? 0 : found->second;
}

void event_handler_t::on_after_created(engine::browser_id_t browser) {
    naming_fn_t naming;
    {
        std::lock_guard lock(pending_mutex_);
        const auto found = pending_names_.find(browser);
        if (found != pending_names_.end()) {
            // The naming is copied, so its entry stays in pending_names_ after creation.
            naming = found->second;
        } else {
            report("未找到browser");
            // A browser that did not come through create_browser gets the empty name, and the
            // naming is stored so that a later report of it takes the first branch.
            naming = [](engine::browser_id_t) { return std::string(); };
            pending_names_[browser] = naming;
        }
    }
    // The naming runs outside pending_mutex_; an empty naming function, given to create_browser as
    // such, also yields the empty name.
    registry_.set(naming ? naming(browser) : std::string(), browser);
}

void event_handler_t::on_before_close(engine::browser_id_t browser) {
    // Every name the browser is registered under goes, not only its first.
    registry_.erase_browser(browser);
    std::lock_guard lock(windows_mutex_);
    windows_.erase(browser);
}

void event_handler_t::on_load_end(const engine::load_end_t& load) {
    // Only HTTP status 200 reaches load_end, but every load is logged.
    if (load.http_status == 200 && callables_.load_end) {
        callables_.load_end(load.url);
    }
    report("load end[url=" + url_for_log(load.url) + "]\r\n");
}

void event_handler_t::on_load_error(const engine::load_error_t& error) {
    report("load error happen!~ [err_code=" + std::to_string(error.error_code) +
           "] [url=" + error.url + "]");
    // Loading a failed sub-frame's URL again would replace the whole page with it.
    if (error.error_code == engine::net_error_aborted || !error.main_frame) {
        return;
    }
    if (callables_.load_error) {
        // name_of gives the browser's first registered name, empty when it has none.
        callables_.load_error(error.error_code, registry_.name_of(error.browser), error.error_text,
                              error.url);
    }
}

void event_handler_t::on_binding_called(const engine::binding_call_t& call) {
    // The chain is the calling document's origin followed by those of its enclosing frames; each
    // one must be trusted, the same rule the bridge script applies on the page side.
    std::vector<std::string> origins{call.origin};
    origins.insert(origins.end(), call.origins_above.begin(), call.origins_above.end());
    if (!trusted_.trusts_all(origins)) {
        const auto untrusted = std::find_if(origins.begin(), origins.end(),
                                            [this](const auto& o) { return !trusted_.trusts(o); });
        log_format(callables_.app_log, logger::level_t::warning,
                   "page call refused: untrusted origin [origin=%s] [url=%s]", *untrusted,
                   url_for_log(engine_.frame_url(call.frame)));
        return;
    }
    // A payload that is no call of ExcuteCpp or UIInt is dropped without a log line.
    const auto page_call = read_bridge_payload(call.payload);
    // A call from a browser on its way out finds nobody to answer.
    if (!page_call || engine_.main_frame(call.browser) == 0) {
        return;
    }
    const auto& [function, arguments, lone_surrogate] = *page_call;
    if (lone_surrogate) {
        refuse_malformed(call, *page_call);
        return;
    }
    // UIInt runs at once on this thread with only its first argument, and the callable's returned
    // string is dropped.
    if (function == "UIInt") {
        if (callables_.window_operation) {
            callables_.window_operation(host_window(call.browser), registry_.name_of(call.browser),
                                        arguments[0]);
        }
        return;
    }
    // For ExcuteCpp(x, y, z) the call is built from z, y, x in that order, and missing or non-text
    // arguments are empty strings; z is the callback name that refuse_malformed also reads.
    const js_call_t js_call{arguments[2], arguments[1], arguments[0], call.frame, call.browser};
    // The command runs later, after the calls that came before it.
    engine_.post([this, js_call] { dispatch_call(commands_, host_, js_call); });
}

void event_handler_t::refuse_malformed(const engine::binding_call_t& call,
                                       const bridge_call_t& page_call) {
    log_format(callables_.app_log, logger::level_t::warning,
               "page call refused: lone UTF-16 surrogate [function=%s] [url=%s]",
               page_call.function, url_for_log(engine_.frame_url(call.frame)));
    // Only ExcuteCpp with a callback name gets an answer; UIInt and callback-less calls get just
    // the log line.
    const std::string& callback = page_call.arguments[2];
    if (page_call.function != "ExcuteCpp" || callback.empty()) {
        return;
    }
    // Answered in its turn, after the calls that came before it.
    const std::string answer =
        callback + "('" +
        make_result(-1, "ExcuteCpp: an argument holds a lone UTF-16 surrogate", "", false) + "')";
    engine_.post([this, call, answer] {
        // run_in_frame repeats the browser and trust checks when the task runs, so a frame that
        // changed meanwhile gets nothing.
        if (host_.run_in_frame) {
            host_.run_in_frame(call.browser, call.frame, answer);
        }
    });
}

bool event_handler_t::on_before_popup(const engine::popup_t&) {
    // Re-read each time, so that a changed setting holds for the next pop-up.
    return wide_to_utf8(read_ini_value(config_file, L"web", L"wnd_pop", L"off")) != "on";
}

bool event_handler_t::on_pre_key_event(engine::browser_id_t browser,
                                       const engine::key_event_t& key) {
    const window_handle_t window = host_window(browser);
    // Raw and translated key-downs both count, so F5 and F12 are consumed whether or not reloading
    // or the developer tools are enabled.
    const bool key_down = key.type == engine::key_event_t::type_t::raw_key_down ||
                          key.type == engine::key_event_t::type_t::key_down;
    if (key_down && key.windows_key_code == vk_f5) {
        if (reload_on_f5_) {
            engine_.reload(browser);
        }
        // Returning here also keeps F5 from being forwarded to the host window.
        return true;
    }
    if (key_down && key.windows_key_code == vk_f12) {
        if (debug_ == "on" && callables_.open_devtools) {
            callables_.open_devtools(browser);
        }
        return true;
    }
    // Every other key, key-ups of F5 and F12 included, goes to the host window (0 when unknown)
    // and is reported as not consumed.
    if (callables_.forward_key) {
        callables_.forward_key(window, key);
    }
    return false;
}

std::string event_handler_t::on_before_download(const engine::download_t& download) {
    const std::string folder = callables_.documents_folder ? callables_.documents_folder() : "";
    // Only the name of the suggestion counts: it never points outside the folder.
    const std::string name = std::filesystem::path(download.suggested_name).filename().string();
    if (folder.empty() || name.empty() || name == "." || name == "..") {
        return {};
    }
    return folder + "/" + name;
}

void event_handler_t::on_download_complete(engine::browser_id_t, const std::string& path) {
    report("File \"" + path + "\" downloaded successfully.");
}

bool event_handler_t::on_before_resource_load(const std::string& url) {
    // With no filter every request passes; filters_requests lets the engine skip asking at all.
    return !callables_.url_filter || callables_.url_filter(url);
}

}  // namespace tovik::browser
