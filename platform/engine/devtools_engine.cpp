#include "platform/engine/devtools_engine.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "foundation/json_text.hpp"
#include "foundation/log_format.hpp"
#include "platform/engine/net_error.hpp"
#include "platform/engine/png_image.hpp"

namespace engine {
namespace {

Json::Value auto_attach_params() {
    // Paused on start, so every target gets the binding and the document script before it
    // runs a line of script.
    Json::Value params;
    params["autoAttach"] = true;
    params["waitForDebuggerOnStart"] = true;
    params["flatten"] = true;
    return params;
}

Json::Value device_metrics(int width, int height) {
    Json::Value params;
    params["width"] = width;
    params["height"] = height;
    params["deviceScaleFactor"] = 0;
    params["mobile"] = false;
    return params;
}

// Protocol names, in the order of the enumerations' values.
constexpr std::array<const char*, 4> key_type_names{"rawKeyDown", "keyDown", "keyUp", "char"};
constexpr std::array<const char*, 4> mouse_type_names{"mousePressed", "mouseReleased", "mouseMoved",
                                                      "mouseWheel"};
constexpr std::array<const char*, 4> mouse_button_names{"none", "left", "middle", "right"};

// Moves a finished download out of the staging folder; across file systems by copying.
bool move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    if (to.has_parent_path()) {
        std::filesystem::create_directories(to.parent_path(), error);
    }
    std::filesystem::rename(from, to, error);
    if (!error) {
        return true;
    }
    error.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    std::filesystem::remove(from);
    return !error;
}

}  // namespace

std::unique_ptr<engine_t> make_devtools_engine() {
    return std::make_unique<devtools_engine_t>();
}

devtools_engine_t::~devtools_engine_t() {
    shutdown();
}

bool devtools_engine_t::start(const settings_t& settings, handler_t& handler) {
    if (running_) {
        return true;
    }
    settings_ = settings;
    handler_ = &handler;
    {
        std::lock_guard lock(start_mutex_);
        start_answered_ = false;
        browser_gone_ = false;
    }
    ui_.start();
    ui_.push([this] { ui_thread_ = std::this_thread::get_id(); });

    // Headless, quiet and offline apart from the pages it is sent to; the caller's switches
    // follow.
    std::vector<std::string> switches{"--headless", "--no-first-run", "--no-default-browser-check",
                                      "--disable-background-networking",
                                      "--disable-component-update", "--disable-sync",
                                      "--disable-quic",
                                      // Pop-ups are the handler's to decide, not a blocker's.
                                      "--disable-popup-blocking"};
    if (geteuid() == 0) {
        switches.push_back("--no-sandbox");  // Chromium refuses its sandbox as root
    }
    switches.insert(switches.end(), settings_.switches.begin(), settings_.switches.end());
    process_ = std::make_unique<chromium_process_t>();
    if (!process_->start(settings_.executable, switches, settings_.log,
                         [this](std::string text) { receive(std::move(text)); })) {
        process_.reset();
        ui_.stop();
        return false;
    }
    running_ = true;

    Json::Value downloads;
    downloads["behavior"] = "allowAndName";
    downloads["downloadPath"] = (process_->profile() / "downloads").string();
    downloads["eventsEnabled"] = true;
    send("", "Browser.setDownloadBehavior", downloads);
    send("", "Target.setAutoAttach", auto_attach_params(),
         [this](const Json::Value&, const Json::Value& error) {
             {
                 std::lock_guard lock(state_mutex_);
                 attached_to_browser_ = error.isNull();
             }
             std::lock_guard lock(start_mutex_);
             start_answered_ = true;
             start_wake_.notify_all();
         });

    bool attached = false;
    {
        std::unique_lock lock(start_mutex_);
        start_wake_.wait_for(lock, settings_.start_timeout,
                             [this] { return start_answered_ || browser_gone_; });
        std::lock_guard state(state_mutex_);
        attached = start_answered_ && attached_to_browser_;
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
    if (!process_) {
        return;
    }
    running_ = false;
    send("", "Browser.close");
    process_->stop(grace);
    ui_.stop();
    process_.reset();
    {
        std::lock_guard lock(replies_mutex_);
        replies_.clear();
    }
    std::lock_guard lock(state_mutex_);
    browsers_.clear();
    sessions_.clear();
    frames_.clear();
    frame_ids_.clear();
    contexts_.clear();
    requested_targets_.clear();
    unclaimed_targets_.clear();
    open_requests_ = 0;
    attached_to_browser_ = false;
    downloads_.clear();
    window_opens_.clear();
}

void devtools_engine_t::post(std::function<void()> task) {
    ui_.push(std::move(task));
}

bool devtools_engine_t::on_ui_thread() const {
    return ui_thread_.load() == std::this_thread::get_id();
}

void devtools_engine_t::send(const std::string& session, const std::string& method,
                             Json::Value params, reply_fn_t reply) {
    if (!process_) {
        return;
    }
    const int id = ++next_command_;
    Json::Value message;
    message["id"] = id;
    message["method"] = method;
    message["params"] = std::move(params);
    if (!session.empty()) {
        message["sessionId"] = session;
    }
    if (reply) {
        std::lock_guard lock(replies_mutex_);
        replies_[id] = std::move(reply);
    }
    if (!process_->send(tovik::to_compact_json(message)) && reply) {
        std::lock_guard lock(replies_mutex_);
        replies_.erase(id);
    }
}

void devtools_engine_t::receive(std::string text) {
    if (text.empty()) {
        std::lock_guard lock(start_mutex_);
        browser_gone_ = true;
        start_wake_.notify_all();
        return;
    }
    auto message = std::make_shared<Json::Value>();
    if (!tovik::parse_json(text, *message)) {
        log_format(settings_.log, logger::level_t::warning, "engine: unreadable message: %s",
                   text.substr(0, 200));
        return;
    }
    if ((*message)["method"].asString() == "Fetch.requestPaused") {
        // Answered here rather than on the UI thread, so that a long command never holds up
        // the page's requests.
        filter_request(*message);
        return;
    }
    ui_.push([this, message] { handle(*message); });
}

void devtools_engine_t::filter_request(const Json::Value& message) {
    const Json::Value& params = message["params"];
    const std::string url = params["request"]["url"].asString();
    bool allowed = true;
    try {
        allowed = handler_->on_before_resource_load(url);
    } catch (const std::exception& error) {
        log_format(settings_.log, logger::level_t::error, "engine: request filter: %s",
                   error.what());
    }
    Json::Value answer;
    answer["requestId"] = params["requestId"];
    if (!allowed) {
        answer["errorReason"] = "Aborted";
    }
    send(message["sessionId"].asString(), allowed ? "Fetch.continueRequest" : "Fetch.failRequest",
         answer);
}

void devtools_engine_t::handle(const Json::Value& message) {
    try {
        if (message.isMember("id")) {
            reply_fn_t reply;
            {
                std::lock_guard lock(replies_mutex_);
                const auto found = replies_.find(message["id"].asInt());
                if (found == replies_.end()) {
                    return;
                }
                reply = std::move(found->second);
                replies_.erase(found);
            }
            reply(message["result"], message["error"]);
            return;
        }
        handle_event(message["sessionId"].asString(), message["method"].asString(),
                     message["params"]);
    } catch (const std::exception& error) {
        log_format(settings_.log, logger::level_t::error, "engine: %s: %s",
                   message["method"].asString(), error.what());
    }
}

void devtools_engine_t::handle_event(const std::string& session, const std::string& method,
                                     const Json::Value& params) {
    if (method == "Target.attachedToTarget") {
        on_attached(session, params);
    } else if (method == "Target.detachedFromTarget") {
        on_detached(params["sessionId"].asString());
    } else if (method == "Page.frameAttached") {
        std::lock_guard lock(state_mutex_);
        const auto found = sessions_.find(session);
        if (found != sessions_.end()) {
            frame_record(params["frameId"].asString(), found->second.browser);
        }
    } else if (method == "Page.frameNavigated") {
        on_frame_navigated(session, params["frame"]);
    } else if (method == "Page.navigatedWithinDocument") {
        std::lock_guard lock(state_mutex_);
        const auto found = frames_.find(params["frameId"].asString());
        if (found != frames_.end()) {
            found->second.url = params["url"].asString();
        }
    } else if (method == "Page.frameDetached") {
        // A frame that moves into a process of its own detaches with "swap" and lives on.
        if (params["reason"].asString() != "swap") {
            std::lock_guard lock(state_mutex_);
            const auto found = frames_.find(params["frameId"].asString());
            if (found != frames_.end()) {
                contexts_.erase({found->second.session, found->second.context});
                frame_ids_.erase(found->second.id);
                frames_.erase(found);
            }
        }
    } else if (method == "Runtime.executionContextCreated") {
        on_context_created(session, params["context"]);
    } else if (method == "Runtime.executionContextDestroyed") {
        on_context_gone(session, params["executionContextId"].asInt());
    } else if (method == "Runtime.executionContextsCleared") {
        on_context_gone(session, std::nullopt);
    } else if (method == "Runtime.bindingCalled") {
        if (params["name"].asString() != settings_.binding_name) {
            return;
        }
        binding_call_t call;
        {
            std::lock_guard lock(state_mutex_);
            const auto context = contexts_.find({session, params["executionContextId"].asInt()});
            if (context == contexts_.end()) {
                return;
            }
            const frame_t& frame = frames_.at(context->second);
            call.browser = frame.browser;
            call.frame = frame.id;
            call.origin = frame.origin;
        }
        call.payload = params["payload"].asString();
        handler_->on_binding_called(call);
    } else if (method == "Network.requestWillBeSent") {
        if (params["type"].asString() == "Document") {
            std::lock_guard lock(state_mutex_);
            const auto found = sessions_.find(session);
            if (found != sessions_.end()) {
                frame_t& frame = frame_record(params["frameId"].asString(), found->second.browser);
                frame.document_request = params["requestId"].asString();
                frame.document_url = params["request"]["url"].asString();
                frame.status = 0;
            }
        }
    } else if (method == "Network.responseReceived") {
        if (params["type"].asString() == "Document") {
            std::lock_guard lock(state_mutex_);
            const auto found = frames_.find(params["frameId"].asString());
            if (found != frames_.end() &&
                found->second.document_request == params["requestId"].asString()) {
                found->second.status = params["response"]["status"].asInt();
            }
        }
    } else if (method == "Network.loadingFailed") {
        if (params["type"].asString() == "Document") {
            on_document_failed(params);
        }
    } else if (method == "Page.lifecycleEvent") {
        on_lifecycle(session, params);
    } else if (method == "Page.windowOpen") {
        // Comes before the new window's target, which does not know its URL yet.
        std::lock_guard lock(state_mutex_);
        const auto found = sessions_.find(session);
        if (found != sessions_.end()) {
            window_opens_[found->second.browser].push_back(params["url"].asString());
        }
    } else if (method == "Page.screencastFrame") {
        on_screencast_frame(session, params);
    } else if (method == "Browser.downloadWillBegin") {
        on_download_begin(params);
    } else if (method == "Browser.downloadProgress") {
        on_download_progress(params);
    }
}

void devtools_engine_t::on_attached(const std::string& parent, const Json::Value& params) {
    const std::string session = params["sessionId"].asString();
    const Json::Value& info = params["targetInfo"];
    const std::string type = info["type"].asString();
    const std::string target = info["targetId"].asString();

    if (type == "iframe" && !parent.empty()) {
        std::unique_lock lock(state_mutex_);
        const auto owner = sessions_.find(parent);
        if (owner != sessions_.end()) {
            sessions_[session] = session_t{owner->second.browser, target, false};
            lock.unlock();
            prepare_session(session, nullptr, {});
            return;
        }
    }
    if (type == "page" && parent.empty()) {
        std::unique_lock lock(state_mutex_);
        const auto requested = requested_targets_.find(target);
        if (requested != requested_targets_.end()) {
            const browser_id_t browser = requested->second;
            requested_targets_.erase(requested);
            lock.unlock();
            adopt(browser, session, target, true);
            return;
        }
        if (!info["openerId"].asString().empty()) {
            lock.unlock();
            on_popup(session, info);
            return;
        }
        if (open_requests_ > 0) {
            // Chromium announces a new page before it answers the request that made it.
            unclaimed_targets_[target] = session;
            return;
        }
        if (attached_to_browser_) {
            lock.unlock();
            adopt(++next_browser_, session, target, false);
            return;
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
    browser_t page;
    {
        std::lock_guard lock(state_mutex_);
        browser_t& record = browsers_[browser];
        record.target = target;
        record.session = session;
        // A page's main frame carries its target's identifier; the blank first document
        // reports no navigation to tell us.
        record.main_frame = target;
        frame_record(target, browser).session = session;
        if (record.width <= 0 || record.height <= 0) {
            record.width = 1280;
            record.height = 720;
        }
        sessions_[session] = session_t{browser, target, true};
        page = record;
    }
    // The first URL waits until the page answered its set-up: a navigation that overtakes it
    // commits without reporting itself.
    const std::string first_url = navigate_first_url ? page.first_url : std::string();
    prepare_session(session, &page, [this, session, first_url] {
        if (!first_url.empty()) {
            Json::Value params;
            params["url"] = first_url;
            send(session, "Page.navigate", params);
        }
    });
    handler_->on_after_created(browser);
}

void devtools_engine_t::prepare_session(const std::string& session, const browser_t* page,
                                        std::function<void()> ready) {
    if (!settings_.binding_name.empty()) {
        Json::Value binding;
        binding["name"] = settings_.binding_name;
        send(session, "Runtime.addBinding", binding);
    }
    send(session, "Page.enable");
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
    fetch["patterns"][0]["urlPattern"] = "*";
    send(session, "Fetch.enable", fetch);
    send(session, "Target.setAutoAttach", auto_attach_params());
    if (page != nullptr) {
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
    popup_t popup;
    popup.url = info["url"].asString();
    frame_route_t opener_route;
    const std::string opener_frame = info["openerFrameId"].asString();
    {
        std::lock_guard lock(state_mutex_);
        // The opener is the page or one of its frames' targets.
        for (const auto& [id, opener] : sessions_) {
            if (opener.target == info["openerId"].asString()) {
                popup.opener = opener.browser;
                opener_route.session = id;
            }
        }
        auto& opens = window_opens_[popup.opener];
        if (!opens.empty()) {
            if (popup.url.empty()) {
                popup.url = opens.front();
            }
            opens.pop_front();
        }
        const auto frame = frames_.find(opener_frame);
        if (frame != frames_.end()) {
            popup.opener_frame = frame->second.id;
            if (!frame->second.session.empty()) {
                opener_route.session = frame->second.session;
            }
        }
    }
    if (handler_->on_before_popup(popup)) {
        // A paused pop-up shares its opener's process and would hold the opener's page too.
        send(session, "Runtime.runIfWaitingForDebugger");
        Json::Value close;
        close["targetId"] = info["targetId"];
        send("", "Target.closeTarget", close);
        if (!opener_route.session.empty() && !popup.url.empty()) {
            Json::Value params;
            params["url"] = popup.url;
            if (!opener_frame.empty()) {
                params["frameId"] = opener_frame;
            }
            send(opener_route.session, "Page.navigate", params);
        }
        return;
    }
    adopt(++next_browser_, session, info["targetId"].asString(), false);
}

void devtools_engine_t::on_detached(const std::string& session) {
    browser_id_t closed = 0;
    {
        std::lock_guard lock(state_mutex_);
        const auto found = sessions_.find(session);
        if (found == sessions_.end()) {
            return;
        }
        if (found->second.page) {
            closed = found->second.browser;
            for (auto frame = frames_.begin(); frame != frames_.end();) {
                if (frame->second.browser == closed) {
                    frame_ids_.erase(frame->second.id);
                    frame = frames_.erase(frame);
                } else {
                    ++frame;
                }
            }
            for (auto other = sessions_.begin(); other != sessions_.end();) {
                other = other->second.browser == closed ? sessions_.erase(other) : std::next(other);
            }
            for (auto context = contexts_.begin(); context != contexts_.end();) {
                context = frames_.count(context->second) == 0 ? contexts_.erase(context)
                                                              : std::next(context);
            }
            browsers_.erase(closed);
            window_opens_.erase(closed);
        } else {
            sessions_.erase(found);
        }
    }
    if (closed == 0) {
        on_context_gone(session, std::nullopt);
        return;
    }
    handler_->on_before_close(closed);
}

devtools_engine_t::frame_t& devtools_engine_t::frame_record(const std::string& cdp_id,
                                                            browser_id_t browser) {
    frame_t& frame = frames_[cdp_id];
    if (frame.id == 0) {
        frame.id = ++next_frame_;
        frame.browser = browser;
        frame_ids_[frame.id] = cdp_id;
    }
    return frame;
}

void devtools_engine_t::on_frame_navigated(const std::string& session, const Json::Value& frame) {
    std::lock_guard lock(state_mutex_);
    const auto owner = sessions_.find(session);
    if (owner == sessions_.end()) {
        return;
    }
    const std::string cdp_id = frame["id"].asString();
    frame_t& record = frame_record(cdp_id, owner->second.browser);
    record.url = frame["url"].asString() + frame["urlFragment"].asString();
    record.session = session;
    record.committed_loader = frame["loaderId"].asString();
    if (owner->second.page && frame["parentId"].asString().empty()) {
        browsers_[owner->second.browser].main_frame = cdp_id;
    }
}

void devtools_engine_t::on_context_created(const std::string& session, const Json::Value& context) {
    const Json::Value& aux = context["auxData"];
    if (!aux["isDefault"].asBool()) {
        return;  // isolated worlds and extensions are not the page's script
    }
    std::lock_guard lock(state_mutex_);
    const auto owner = sessions_.find(session);
    if (owner == sessions_.end()) {
        return;
    }
    const std::string cdp_id = aux["frameId"].asString();
    frame_t& frame = frame_record(cdp_id, owner->second.browser);
    frame.session = session;
    frame.context = context["id"].asInt();
    frame.origin = context["origin"].asString();
    contexts_[{session, frame.context}] = cdp_id;
}

void devtools_engine_t::on_context_gone(const std::string& session, std::optional<int> context) {
    std::lock_guard lock(state_mutex_);
    for (auto entry = contexts_.begin(); entry != contexts_.end();) {
        if (entry->first.first != session || (context && entry->first.second != *context)) {
            ++entry;
            continue;
        }
        const auto frame = frames_.find(entry->second);
        // A newer context may already have replaced this one.
        if (frame != frames_.end() && frame->second.session == session &&
            frame->second.context == entry->first.second) {
            frame->second.context = 0;
        }
        entry = contexts_.erase(entry);
    }
}

void devtools_engine_t::on_lifecycle(const std::string& session, const Json::Value& params) {
    if (params["name"].asString() != "load") {
        return;
    }
    load_end_t load;
    {
        std::lock_guard lock(state_mutex_);
        const auto found = frames_.find(params["frameId"].asString());
        if (found == frames_.end() || sessions_.count(session) == 0) {
            return;
        }
        const frame_t& frame = found->second;
        // The blank document a frame starts with is no load of the page.
        if (frame.committed_loader != params["loaderId"].asString()) {
            return;
        }
        load.browser = frame.browser;
        load.frame = frame.id;
        load.url = frame.url;
        load.http_status = frame.status;
        const auto browser = browsers_.find(frame.browser);
        load.main_frame = browser != browsers_.end() && browser->second.main_frame == found->first;
    }
    handler_->on_load_end(load);
}

void devtools_engine_t::on_document_failed(const Json::Value& params) {
    load_error_t error;
    {
        std::lock_guard lock(state_mutex_);
        const std::string request = params["requestId"].asString();
        const auto found = std::find_if(frames_.begin(), frames_.end(), [&](const auto& entry) {
            return entry.second.document_request == request;
        });
        if (found == frames_.end()) {
            return;
        }
        const frame_t& frame = found->second;
        error.browser = frame.browser;
        error.frame = frame.id;
        error.url = frame.document_url;
        const auto browser = browsers_.find(frame.browser);
        error.main_frame = browser != browsers_.end() && browser->second.main_frame == found->first;
    }
    error.error_text = params["errorText"].asString();
    error.error_code = net_error_code(error.error_text);
    if (error.error_code == 0) {
        error.error_code = params["canceled"].asBool() ? net_error_aborted : -2;
    }
    handler_->on_load_error(error);
}

void devtools_engine_t::on_screencast_frame(const std::string& session, const Json::Value& params) {
    paint_frame_t frame;
    {
        std::lock_guard lock(state_mutex_);
        const auto found = sessions_.find(session);
        if (found == sessions_.end()) {
            return;
        }
        frame.browser = found->second.browser;
    }
    if (decode_png_rgba(base64_decode(params["data"].asString()), frame.width, frame.height,
                        frame.rgba)) {
        handler_->on_paint(frame);
    }
    // Acknowledged only after painting: Chromium sends the next frame once this one is taken.
    Json::Value ack;
    ack["sessionId"] = params["sessionId"];
    send(session, "Page.screencastFrameAck", ack);
}

void devtools_engine_t::on_download_begin(const Json::Value& params) {
    engine::download_t download;
    {
        std::lock_guard lock(state_mutex_);
        const auto frame = frames_.find(params["frameId"].asString());
        if (frame != frames_.end()) {
            download.browser = frame->second.browser;
        }
    }
    download.url = params["url"].asString();
    download.suggested_name = params["suggestedFilename"].asString();
    const std::string path = handler_->on_before_download(download);
    const std::string guid = params["guid"].asString();
    if (path.empty()) {
        Json::Value cancel;
        cancel["guid"] = guid;
        send("", "Browser.cancelDownload", cancel);
        return;
    }
    std::lock_guard lock(state_mutex_);
    downloads_[guid] = download_t{download.browser, path};
}

void devtools_engine_t::on_download_progress(const Json::Value& params) {
    const std::string state = params["state"].asString();
    if (state == "inProgress") {
        return;
    }
    const std::string guid = params["guid"].asString();
    download_t download;
    {
        std::lock_guard lock(state_mutex_);
        const auto found = downloads_.find(guid);
        if (found == downloads_.end()) {
            return;
        }
        download = found->second;
        downloads_.erase(found);
    }
    if (state != "completed") {
        return;
    }
    // Chromium saved the file under its guid; it goes where the handler asked for it.
    if (!process_ || !move_file(process_->profile() / "downloads" / guid, download.path)) {
        log_format(settings_.log, logger::level_t::error, "engine: cannot store download %s",
                   download.path);
        return;
    }
    handler_->on_download_complete(download.browser, download.path);
}

browser_id_t devtools_engine_t::create_browser(const std::string& url, int width, int height) {
    if (!running_) {
        return 0;
    }
    const browser_id_t browser = ++next_browser_;
    {
        std::lock_guard lock(state_mutex_);
        browser_t& record = browsers_[browser];
        record.first_url = url;
        record.width = width;
        record.height = height;
        ++open_requests_;
    }
    Json::Value params;
    // The page starts blank and is sent to its URL once it carries the bridge.
    params["url"] = "about:blank";
    send("", "Target.createTarget", params,
         [this, browser](const Json::Value& result, const Json::Value& error) {
             std::string session;
             const std::string target = result["targetId"].asString();
             std::map<std::string, std::string> strays;
             {
                 std::lock_guard lock(state_mutex_);
                 --open_requests_;
                 if (!error.isNull()) {
                     browsers_.erase(browser);
                 } else {
                     const auto unclaimed = unclaimed_targets_.find(target);
                     if (unclaimed != unclaimed_targets_.end()) {
                         session = unclaimed->second;
                         unclaimed_targets_.erase(unclaimed);
                     } else {
                         requested_targets_[target] = browser;
                     }
                 }
                 if (open_requests_ == 0) {
                     strays.swap(unclaimed_targets_);
                 }
             }
             if (!error.isNull()) {
                 log_format(settings_.log, logger::level_t::error,
                            "engine: browser %s not created: %s", browser,
                            error["message"].asString());
             }
             if (!session.empty()) {
                 adopt(browser, session, target, true);
             }
             // Pages nobody asked for (opened by the browser itself) are browsers of their own.
             for (const auto& [stray_target, stray_session] : strays) {
                 adopt(++next_browser_, stray_session, stray_target, false);
             }
         });
    return browser;
}

std::string devtools_engine_t::page_session(browser_id_t browser) const {
    std::lock_guard lock(state_mutex_);
    const auto found = browsers_.find(browser);
    return found == browsers_.end() ? std::string() : found->second.session;
}

void devtools_engine_t::close_browser(browser_id_t browser) {
    std::string target;
    {
        std::lock_guard lock(state_mutex_);
        const auto found = browsers_.find(browser);
        if (found == browsers_.end()) {
            return;
        }
        target = found->second.target;
    }
    Json::Value params;
    params["targetId"] = target;
    send("", "Target.closeTarget", params);
}

void devtools_engine_t::navigate(browser_id_t browser, const std::string& url) {
    const std::string session = page_session(browser);
    if (!session.empty()) {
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
    std::string session;
    {
        std::lock_guard lock(state_mutex_);
        const auto found = browsers_.find(browser);
        if (found == browsers_.end()) {
            return;
        }
        found->second.width = width;
        found->second.height = height;
        session = found->second.session;
    }
    if (!session.empty()) {
        send(session, "Emulation.setDeviceMetricsOverride", device_metrics(width, height));
    }
}

frame_id_t devtools_engine_t::main_frame(browser_id_t browser) const {
    std::lock_guard lock(state_mutex_);
    const auto found = browsers_.find(browser);
    if (found == browsers_.end()) {
        return 0;
    }
    const auto frame = frames_.find(found->second.main_frame);
    return frame == frames_.end() ? 0 : frame->second.id;
}

browser_id_t devtools_engine_t::frame_browser(frame_id_t frame) const {
    std::lock_guard lock(state_mutex_);
    const auto found = frame_ids_.find(frame);
    return found == frame_ids_.end() ? 0 : frames_.at(found->second).browser;
}

std::string devtools_engine_t::frame_url(frame_id_t frame) const {
    std::lock_guard lock(state_mutex_);
    const auto found = frame_ids_.find(frame);
    return found == frame_ids_.end() ? std::string() : frames_.at(found->second).url;
}

std::optional<devtools_engine_t::frame_route_t> devtools_engine_t::frame_route(
    frame_id_t frame) const {
    const auto found = frame_ids_.find(frame);
    if (found == frame_ids_.end()) {
        return std::nullopt;
    }
    const frame_t& record = frames_.at(found->second);
    return frame_route_t{record.session, record.context};
}

bool devtools_engine_t::run_script(frame_id_t frame, const std::string& script) {
    std::optional<frame_route_t> route;
    {
        std::lock_guard lock(state_mutex_);
        route = frame_route(frame);
    }
    if (!route) {
        return false;
    }
    // Between two documents the frame has no context; the script had nowhere to run.
    if (route->context != 0) {
        Json::Value params;
        params["expression"] = script;
        params["contextId"] = route->context;
        send(route->session, "Runtime.evaluate", params);
    }
    return true;
}

void devtools_engine_t::evaluate(frame_id_t frame, const std::string& script, evaluate_fn_t done) {
    std::optional<frame_route_t> route;
    {
        std::lock_guard lock(state_mutex_);
        route = frame_route(frame);
    }
    if (!route || route->context == 0) {
        post([done] { done(false, Json::Value("no such frame")); });
        return;
    }
    Json::Value params;
    params["expression"] = script;
    params["contextId"] = route->context;
    params["returnByValue"] = true;
    params["awaitPromise"] = true;
    send(route->session, "Runtime.evaluate", params,
         [done](const Json::Value& result, const Json::Value& error) {
             if (!error.isNull()) {
                 done(false, error["message"]);
             } else if (result.isMember("exceptionDetails")) {
                 done(false, result["exceptionDetails"]["exception"]["description"]);
             } else {
                 done(true, result["result"]["value"]);
             }
         });
}

void devtools_engine_t::start_painting(browser_id_t browser) {
    const std::string session = page_session(browser);
    if (session.empty()) {
        return;
    }
    Json::Value transparent;
    transparent["color"]["r"] = 0;
    transparent["color"]["g"] = 0;
    transparent["color"]["b"] = 0;
    transparent["color"]["a"] = 0;
    send(session, "Emulation.setDefaultBackgroundColorOverride", transparent);
    Json::Value screencast;
    screencast["format"] = "png";
    screencast["everyNthFrame"] = 1;
    send(session, "Page.startScreencast", screencast);
}

void devtools_engine_t::stop_painting(browser_id_t browser) {
    const std::string session = page_session(browser);
    if (!session.empty()) {
        send(session, "Page.stopScreencast");
        send(session, "Emulation.setDefaultBackgroundColorOverride");
    }
}

void devtools_engine_t::send_key_event(browser_id_t browser, const key_event_t& key) {
    post([this, browser, key] {
        if (handler_->on_pre_key_event(browser, key)) {
            return;
        }
        const std::string session = page_session(browser);
        if (session.empty()) {
            return;
        }
        Json::Value params;
        params["type"] = key_type_names.at(static_cast<std::size_t>(key.type));
        params["windowsVirtualKeyCode"] = key.windows_key_code;
        params["nativeVirtualKeyCode"] = key.native_key_code;
        params["key"] = key.key;
        params["code"] = key.code;
        params["modifiers"] = key.modifiers;
        if (!key.text.empty()) {
            params["text"] = key.text;
        }
        send(session, "Input.dispatchKeyEvent", params);
    });
}

void devtools_engine_t::send_mouse_event(browser_id_t browser, const mouse_event_t& mouse) {
    const std::string session = page_session(browser);
    if (session.empty()) {
        return;
    }
    Json::Value params;
    params["type"] = mouse_type_names.at(static_cast<std::size_t>(mouse.type));
    params["x"] = mouse.x;
    params["y"] = mouse.y;
    params["button"] = mouse_button_names.at(static_cast<std::size_t>(mouse.button));
    params["clickCount"] = mouse.click_count;
    params["modifiers"] = mouse.modifiers;
    if (mouse.type == mouse_event_t::type_t::wheel) {
        params["deltaX"] = mouse.delta_x;
        params["deltaY"] = mouse.delta_y;
    }
    send(session, "Input.dispatchMouseEvent", params);
}

}  // namespace engine
