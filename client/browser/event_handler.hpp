#pragma once
// The single handler of every browser: names browsers, routes trusted pages' calls to the
// command table, reports loads and load errors, filters requests, handles pop-ups, keys and
// downloads.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "client/api/browser_host.hpp"
#include "client/api/command_registry.hpp"
#include "client/browser/bridge_script.hpp"
#include "client/browser/browser_registry.hpp"
#include "client/browser/trusted_origins.hpp"
#include "foundation/logger.hpp"
#include "platform/engine/engine.hpp"

namespace tovik::browser {

using window_handle_t = std::uint32_t;

inline constexpr int vk_f5 = 0x74;
inline constexpr int vk_f12 = 0x7b;

class event_handler_t final : public engine::handler_t {
public:
    using naming_fn_t = std::function<std::string(engine::browser_id_t browser)>;

    struct callables_t {
        // The browser host's log callback: one line each.
        std::function<void(const std::string& line)> log;
        // A frame finished loading a document that came with HTTP status 200.
        std::function<void(const std::string& url)> load_end;
        // False cancels the request; called on the engine's I/O thread.
        std::function<bool(const std::string& url)> url_filter;
        // A main frame failed to load (aborted loads excepted).
        std::function<void(int code, const std::string& browser_name, const std::string& error_text,
                           const std::string& url)>
            load_error;
        // UIInt: the page acts on its own window; the answer is dropped.
        std::function<std::string(window_handle_t window, const std::string& browser_name,
                                  const std::string& params)>
            window_operation;
        // F12 with [web] debug "on": the developer tools for the browser, in a window.
        std::function<void(engine::browser_id_t browser)> open_devtools;
        // Keys the browser does not consume go on to the browser's top-level window as well.
        std::function<void(window_handle_t window, const engine::key_event_t& key)> forward_key;
        // The folder downloads are saved to; empty when there is none.
        std::function<std::string()> documents_folder;
        // The client's own log, for refused page calls: the lines of log may be dropped.
        logger::log_fn_t app_log;
    };

    // Reads [web] debug of config/config.ini once.
    event_handler_t(engine::engine_t& engine, const command_registry_t& commands,
                    callables_t callables);

    // Creates a browser through create and stores its naming callable under the identifier it
    // returns, before the engine can report the browser.
    engine::browser_id_t create_browser(const std::function<engine::browser_id_t()>& create,
                                        naming_fn_t naming, window_handle_t window);

    browser_registry_t& registry() { return registry_; }
    const browser_registry_t& registry() const { return registry_; }
    window_handle_t host_window(engine::browser_id_t browser) const;
    void set_reload_on_f5(bool on) { reload_on_f5_ = on; }
    // What the command API runs page script through.
    const browser_host_t& browser_host() const { return host_; }
    // Set before the engine starts: calls from documents of other origins are refused.
    void set_trusted_origins(trusted_origins_t trusted) { trusted_ = std::move(trusted); }

    void on_after_created(engine::browser_id_t browser) override;
    void on_before_close(engine::browser_id_t browser) override;
    void on_load_end(const engine::load_end_t& load) override;
    void on_load_error(const engine::load_error_t& error) override;
    void on_binding_called(const engine::binding_call_t& call) override;
    bool on_before_popup(const engine::popup_t& popup) override;
    bool on_pre_key_event(engine::browser_id_t browser, const engine::key_event_t& key) override;
    std::string on_before_download(const engine::download_t& download) override;
    void on_download_complete(engine::browser_id_t browser, const std::string& path) override;
    bool on_before_resource_load(const std::string& url) override;
    // Whether requests need asking: only with a filter.
    bool filters_requests() const { return static_cast<bool>(callables_.url_filter); }

private:
    void report(const std::string& line) const;
    // A call whose text cannot be read as the page meant it: logged, and its callback gets
    // an error envelope instead of the command's answer.
    void refuse_malformed(const engine::binding_call_t& call, const bridge_call_t& page_call);

    engine::engine_t& engine_;
    const command_registry_t& commands_;
    callables_t callables_;
    browser_host_t host_;
    browser_registry_t registry_;
    trusted_origins_t trusted_;
    const std::string debug_;
    std::atomic<bool> reload_on_f5_{false};

    std::mutex pending_mutex_;
    std::map<engine::browser_id_t, naming_fn_t> pending_names_;
    mutable std::mutex windows_mutex_;
    std::map<engine::browser_id_t, window_handle_t> windows_;
};

// The URL as it appears in log lines: cut to 260 characters when it carries a whole page.
std::string url_for_log(const std::string& url);

}  // namespace tovik::browser
