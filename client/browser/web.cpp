/*
 * Wires the engine, the app's command registry and the event handler together, and maps browser
 * names to engine ids for every operation. init builds the trusted origins once and hands copies
 * to the handler, the bridge script and the frame check before starting the engine. The other
 * methods look the name up in the handler's registry and do nothing when it is absent.
 */
#include "client/browser/web.hpp"

#include "client/api/page_push.hpp"
#include "client/browser/bridge_script.hpp"

namespace tovik::browser {

// handler_ is built from *engine_ and app_.commands(), so app_ and engine_ must stay declared
// ahead of it.
web_t::web_t(event_handler_t::callables_t callables, std::unique_ptr<engine::engine_t> engine)
    : engine_(std::move(engine)), handler_(*engine_, app_.commands(), std::move(callables)) {}

web_t::~web_t() {
    shutdown();
}

bool web_t::init(const std::string& executable, const std::vector<std::string>& own_pages,
                 const std::string& devtools_port) {
    // The caller's own pages come first, then the config entries, which are read anew on every
    // init.
    std::vector<std::string> trusted = own_pages;
    const std::vector<std::string> configured = configured_trusted_origins();
    trusted.insert(trusted.end(), configured.begin(), configured.end());
    const trusted_origins_t origins(trusted);
    handler_.set_trusted_origins(origins);
    engine::settings_t settings;
    settings.executable = executable;
    settings.switches = app_.switches();
    devtools_port_ = devtools_port;
    if (!devtools_port.empty()) {
        // The front-end is served from the same port and speaks to it from that origin.
        settings.switches.push_back("--remote-debugging-address=127.0.0.1");
        settings.switches.push_back("--remote-debugging-port=" + devtools_port);
        settings.switches.push_back("--remote-allow-origins=http://127.0.0.1:" + devtools_port);
    }
    settings.binding_name = bridge_binding_name;
    settings.document_script = bridge_script(origins);
    settings.filter_requests = handler_.filters_requests();
    // The lambda holds its own copy of origins, since the local copy ends with init.
    settings.trusted_frame = [origins](const std::vector<std::string>& frame) {
        return origins.trusts_all(frame);
    };
    return engine_->start(settings, handler_);
}

std::string web_t::devtools_url(engine::browser_id_t browser) const {
    const std::string target = engine_->devtools_target(browser);
    if (devtools_port_.empty() || target.empty()) {
        return {};
    }
    const std::string server = "127.0.0.1:" + devtools_port_;
    return "http://" + server + "/devtools/inspector.html?ws=" + server + "/devtools/page/" +
           target;
}

void web_t::shutdown() {
    engine_->shutdown();
}

bool web_t::create_browser(window_handle_t parent, const std::string& url,
                           event_handler_t::naming_fn_t naming, const rect_t& rect) {
    // An empty or inverted rectangle falls back to 1280 or 720 for that side.
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // Succeeds when the handler returns a nonzero browser id.
    return handler_.create_browser(
               [&] {
                   return engine_->create_browser(url, width > 0 ? width : 1280,
                                                  height > 0 ? height : 720);
               },
               std::move(naming), parent) != 0;
}

void web_t::navigate(const std::string& name, const std::string& url) {
    const engine::browser_id_t browser = handler_.registry().find(name);
    if (browser != 0) {
        engine_->navigate(browser, url);
    }
}

bool web_t::reload(const std::string& name) {
    const engine::browser_id_t browser = handler_.registry().find(name);
    if (browser != 0) {
        engine_->reload(browser);
    }
    // Reports whether the name was known, not whether the reload worked.
    return browser != 0;
}

bool web_t::run_script(const std::string& name, const std::string& script) {
    return tovik::run_script(handler_.browser_host(), name, script);
}

engine::browser_id_t web_t::find_browser(const std::string& name) const {
    return handler_.registry().find(name);
}

void web_t::close_browser(const std::string& name) {
    const engine::browser_id_t browser = handler_.registry().find(name);
    // The name is dropped from the registry first, even when it maps to no browser.
    handler_.registry().erase(name);
    if (browser != 0) {
        engine_->close_browser(browser);
    }
}

void web_t::notify_resized(const std::string& name, int width, int height) {
    const engine::browser_id_t browser = handler_.registry().find(name);
    if (browser != 0) {
        engine_->resize(browser, width, height);
    }
}

window_handle_t web_t::host_window(const std::string& name) const {
    const engine::browser_id_t browser = handler_.registry().find(name);
    // Id 0 means no such browser, here and in every lookup above.
    return browser == 0 ? 0 : handler_.host_window(browser);
}

void web_t::post(std::function<void()> task) {
    engine_->post(std::move(task));
}

}  // namespace tovik::browser
