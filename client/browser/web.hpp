#pragma once
// The client's handle on the browser engine: starts and stops it, creates browsers by name and
// reaches them by name from any thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/api/browser_host.hpp"
#include "client/browser/app.hpp"
#include "client/browser/event_handler.hpp"
#include "platform/engine/engine.hpp"

namespace tovik::browser {

struct rect_t {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class web_t {
public:
    explicit web_t(event_handler_t::callables_t callables,
                   std::unique_ptr<engine::engine_t> engine = engine::make_devtools_engine());
    ~web_t();
    web_t(const web_t&) = delete;
    web_t& operator=(const web_t&) = delete;

    // Starts Chromium (executable, normally /usr/bin/chromium) with the client's switches;
    // false when it cannot start. The page bridge is offered to documents of the origins of
    // own_pages (the page server, the UI URL) and of [web] trusted_origins, read now. A
    // devtools_port opens Chromium's developer-tools server on it, on the loopback only. With a
    // window_class (on a display) Chromium shows its pages in windows of that class, for the
    // page windows to adopt; without one it runs headless.
    bool init(const std::string& executable, const std::vector<std::string>& own_pages,
              const std::string& devtools_port = {}, const std::string& window_class = {});
    // The developer tools' page for the browser, served by Chromium; empty without a
    // developer-tools server or before the browser's page exists.
    std::string devtools_url(engine::browser_id_t browser) const;
    void shutdown();

    // Asynchronous; the browser is named by naming once it exists, before any of its loads.
    bool create_browser(window_handle_t parent, const std::string& url,
                        event_handler_t::naming_fn_t naming, const rect_t& rect);
    void navigate(const std::string& name, const std::string& url);
    bool reload(const std::string& name);
    // Runs the script in the named browser's main frame; false when no browser has the name.
    bool run_script(const std::string& name, const std::string& script);
    engine::browser_id_t find_browser(const std::string& name) const;
    void close_browser(const std::string& name);
    void notify_resized(const std::string& name, int width, int height);
    window_handle_t host_window(const std::string& name) const;

    // Runs the task on the engine's UI thread, after everything posted before it.
    void post(std::function<void()> task);
    command_registry_t& commands() { return app_.commands(); }
    const browser_host_t& browser_host() const { return handler_.browser_host(); }
    event_handler_t& handler() { return handler_; }
    engine::engine_t& engine() { return *engine_; }

private:
    app_t app_;
    std::unique_ptr<engine::engine_t> engine_;
    event_handler_t handler_;
    std::string devtools_port_;
};

}  // namespace tovik::browser
