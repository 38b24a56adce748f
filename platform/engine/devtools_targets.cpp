// Targets coming and going: pages become browsers, child frames get the bridge, pop-ups go to
// the handler.
#include "foundation/log_format.hpp"
#include "platform/engine/cors_answers.hpp"
#include "platform/engine/devtools_engine.hpp"
#include "platform/engine/devtools_session.hpp"
#include "platform/engine/dropdown_picker_script.hpp"
#include "platform/engine/focus_script.hpp"

namespace engine {
namespace {

// The size pop-ups open at in a windowed browser.
constexpr struct {
    int width;
    int height;
} pop_up_size{800, 600};

// Chromium opens its menu for a right click the page leaves unhandled; the page still sees the
// click and its contextmenu event.
const std::string no_context_menu_script =
    "addEventListener('contextmenu', (event) => event.preventDefault(), true);";

}  // namespace

void devtools_engine_t::on_attached(const std::string& parent, const Json::Value& params) {
    const std::string session = params["sessionId"].asString();
    const Json::Value& info = params["targetInfo"];
    const std::string type = info["type"].asString();
    const std::string target = info["targetId"].asString();

    if (type == "iframe" && !parent.empty()) {
        bool ours = false;
        {
            std::lock_guard lock(table_mutex_);
            ours = table_.child_attached(parent, session, target);
        }
        if (ours) {
            prepare_session(session, nullptr, {});
            return;
        }
    }
    if (type == "page" && parent.empty()) {
        target_table_t::page_attach_t attach;
        {
            std::lock_guard lock(table_mutex_);
            attach = table_.page_attached(target, session, info);
        }
        using kind_t = target_table_t::page_attach_t::kind_t;
        switch (attach.kind) {
            case kind_t::adopt: {
                bool pop_up = false;
                {
                    std::lock_guard lock(table_mutex_);
                    pop_up = pop_up_requests_.erase(attach.browser) > 0;
                }
                window_opened(attach.browser, pop_up);
                adopt(attach.browser, session, target, attach.requested);
                return;
            }
            case kind_t::keeper:
                // Out of sight, it keeps the browser running and opens the client's pages.
                window_opened(0, false);
                send(session, "Runtime.runIfWaitingForDebugger");
                open_windows_waiting_for_keeper();
                return;
            case kind_t::popup:
                on_popup(session, info);
                return;
            case kind_t::keep_first:
                // Set up while the client starts, so that the browser taking it only
                // navigates: the page's first answers wait for its renderer to start.
                prepare_session(session, nullptr, [this, session] {
                    first_page_answered(session, target_table_t::first_page_step_t::prepared);
                });
                return;
            case kind_t::wait_for_request:
                return;
            case kind_t::ignore:
                window_opened(0, false);
                break;
        }
    }
    // Pages that were there before us, workers and the browser's own pages run on unwatched.
    if (params["waitingForDebugger"].asBool()) {
        send(session, "Runtime.runIfWaitingForDebugger");
    }
    Json::Value detach;
    detach["sessionId"] = session;
    send(parent, "Target.detachFromTarget", detach);
}

void devtools_engine_t::adopt(browser_id_t browser, const std::string& session,
                              const std::string& target, bool navigate_first_url) {
    target_table_t::browser_t page;
    {
        std::lock_guard lock(table_mutex_);
        page = table_.adopt(browser, session, target);
    }
    // The first URL waits until the page answered its set-up: a navigation that overtakes it
    // commits without reporting itself.
    const std::string first_url = navigate_first_url ? page.first_url : std::string();
    prepare_session(session, &page,
                    [this, session, first_url] { navigate_session(session, first_url); });
    adopted(browser, page);
}

void devtools_engine_t::adopt_first_page(browser_id_t browser,
                                         const target_table_t::first_page_t& first) {
    target_table_t::browser_t page;
    {
        std::lock_guard lock(table_mutex_);
        page = table_.adopt(browser, first.session, first.target);
    }
    // Sized before it navigates, so that the page's script sees its size from its first line.
    send(first.session, "Emulation.setDeviceMetricsOverride",
         device_metrics(page.width, page.height),
         [this, session = first.session](const Json::Value&, const Json::Value&) {
             first_page_answered(session, target_table_t::first_page_step_t::sized);
         });
    adopted(browser, page);
}

void devtools_engine_t::first_page_answered(const std::string& session,
                                            target_table_t::first_page_step_t step) {
    std::string url;
    {
        std::lock_guard lock(table_mutex_);
        const browser_id_t browser = table_.first_page_answered(session, step);
        if (const auto* page = table_.browser(browser)) {
            url = page->first_url;
        }
    }
    navigate_session(session, url);
}

void devtools_engine_t::adopted(browser_id_t browser, const target_table_t::browser_t& page) {
    // Settings given while the browser was being created.
    if (page.hidden && !settings_.windowed) {
        apply_visibility(browser);
    }
    if (page.painting || page.hidden) {
        apply_painting(browser);
    }
    handler_->on_after_created(browser);
}

void devtools_engine_t::prepare_session(const std::string& session,
                                        const target_table_t::browser_t* page,
                                        std::function<void()> ready) {
    if (!settings_.binding_name.empty()) {
        Json::Value binding;
        binding["name"] = settings_.binding_name;
        send(session, "Runtime.addBinding", binding);
    }
    send(session, "Page.enable");
    // Headless Chromium has no windows of its own to give pages their focus and lists;
    // windowed Chromium has, and its menu of commands on a right click.
    std::vector<const std::string*> own_scripts;
    if (!settings_.windowed) {
        own_scripts = {&focus_script(), &dropdown_picker_script()};
    } else if (!settings_.context_menu) {
        own_scripts = {&no_context_menu_script};
    }
    for (const std::string* own : own_scripts) {
        Json::Value script;
        script["source"] = *own;
        script["runImmediately"] = true;
        send(session, "Page.addScriptToEvaluateOnNewDocument", script);
    }
    if (!settings_.document_script.empty()) {
        Json::Value script;
        script["source"] = settings_.document_script;
        script["runImmediately"] = true;
        send(session, "Page.addScriptToEvaluateOnNewDocument", script);
    }
    Json::Value lifecycle;
    lifecycle["enabled"] = true;
    send(session, "Page.setLifecycleEventsEnabled", lifecycle);
    send(session, "Network.enable");
    send(session, "Runtime.enable");
    Json::Value fetch;
    fetch["patterns"] =
        fetch_patterns(settings_.filter_requests, static_cast<bool>(settings_.trusted_frame));
    if (!fetch["patterns"].empty()) {
        send(session, "Fetch.enable", fetch);
    }
    send(session, "Target.setAutoAttach", auto_attach_params());
    if (page != nullptr && !settings_.windowed) {
        send(session, "Emulation.setDeviceMetricsOverride",
             device_metrics(page->width, page->height));
    }
    send(session, "Runtime.runIfWaitingForDebugger", Json::Value(Json::objectValue),
         [ready = std::move(ready)](const Json::Value&, const Json::Value&) {
             if (ready) {
                 ready();
             }
         });
}

void devtools_engine_t::on_popup(const std::string& session, const Json::Value& info) {
    target_table_t::popup_info_t opened;
    {
        std::lock_guard lock(table_mutex_);
        opened = table_.popup(info);
    }
    const bool allowed = !handler_->on_before_popup(opened.popup);
    if (allowed && !settings_.windowed) {
        browser_id_t browser = 0;
        {
            std::lock_guard lock(table_mutex_);
            browser = table_.next_browser_id();
        }
        adopt(browser, session, info["targetId"].asString(), false);
        return;
    }
    window_opened(0, false);
    // A paused pop-up shares its opener's process and would hold the opener's page too, so
    // it runs on; its request fails before it leaves and only then is the target closed (a
    // target closed sooner lets its paused request go on to the server).
    const std::string url = opened.popup.url;
    const bool fetches = url.rfind("http:", 0) == 0 || url.rfind("https:", 0) == 0;
    if (fetches) {
        std::lock_guard lock(table_mutex_);
        refused_popups_[session] = info["targetId"].asString();
    }
    Json::Value fetch;
    fetch["patterns"][0]["urlPattern"] = "*";
    send(session, "Fetch.enable", fetch);
    send(session, "Runtime.runIfWaitingForDebugger");
    if (!fetches) {
        close_target(info["targetId"].asString());
    }
    if (allowed) {
        // Windowed Chromium would show it in a window with tabs and bars: it opens as a page
        // window of its own from the keeper instead, as the client's pages do.
        browser_id_t browser = 0;
        {
            std::lock_guard lock(table_mutex_);
            browser = table_.next_browser_id();
            table_.request_window(browser, url, pop_up_size.width, pop_up_size.height);
            pop_up_requests_.insert(browser);
        }
        open_window(browser, pop_up_size.width, pop_up_size.height);
        return;
    }
    const std::string opener_frame = info["openerFrameId"].asString();
    if (!opened.opener_session.empty() && !opened.popup.url.empty()) {
        Json::Value params;
        params["url"] = opened.popup.url;
        if (!opener_frame.empty()) {
            params["frameId"] = opener_frame;
        }
        send(opened.opener_session, "Page.navigate", params);
    }
}

void devtools_engine_t::close_target(const std::string& target) {
    Json::Value close;
    close["targetId"] = target;
    send("", "Target.closeTarget", close);
}

void devtools_engine_t::on_detached(const std::string&, const Json::Value& params) {
    const std::string session = params["sessionId"].asString();
    browser_id_t closed = 0;
    {
        std::lock_guard lock(table_mutex_);
        refused_popups_.erase(session);
        closed = table_.detached(session);
        unfocused_.erase(closed);
    }
    if (closed != 0) {
        painter_.forget(closed);
        handler_->on_before_close(closed);
    }
}

}  // namespace engine
