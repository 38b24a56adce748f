// Protocol events by method name: most are handled on the UI thread in arrival order; request
// filtering and painted frames are passed on by the reader thread, so that a long command holds
// up neither the page's requests nor its painting.
#include <filesystem>

#include "foundation/log_format.hpp"
#include "platform/engine/cors_answers.hpp"
#include "platform/engine/devtools_engine.hpp"
#include "platform/engine/focus_script.hpp"

namespace engine {
namespace {

// Moves a finished download out of the staging folder; across file systems by copying.
bool move_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Every filesystem call that takes an error code reports through it instead of throwing. A
    // failure to create the folder is overwritten by the rename's own result, so it shows up only
    // as the rename and copy failing.
    std::error_code error;
    if (to.has_parent_path()) {
        std::filesystem::create_directories(to.parent_path(), error);
    }
    std::filesystem::rename(from, to, error);
    if (!error) {
        return true;
    }
    // Rename fails when the staging folder and the target lie on different file systems; the copy
    // then overwrites any file already at the target, and the staged file is removed after it.
    error.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    std::filesystem::remove(from);
    return !error;
}

}  // namespace

const std::unordered_map<std::string_view, devtools_engine_t::event_fn_t>&
devtools_engine_t::ui_events() {
    // Built once, on the first call. The string_view keys point at string literals, so they stay
    // valid for the whole run.
    static const std::unordered_map<std::string_view, event_fn_t> events{
        {"Target.attachedToTarget", &devtools_engine_t::on_attached},
        {"Target.detachedFromTarget", &devtools_engine_t::on_detached},
        {"Page.frameAttached", &devtools_engine_t::on_frame_attached},
        {"Page.frameNavigated", &devtools_engine_t::on_frame_navigated},
        {"Page.navigatedWithinDocument", &devtools_engine_t::on_navigated_within_document},
        {"Page.frameDetached", &devtools_engine_t::on_frame_detached},
        {"Page.lifecycleEvent", &devtools_engine_t::on_lifecycle},
        {"Page.windowOpen", &devtools_engine_t::on_window_open},
        {"Runtime.executionContextCreated", &devtools_engine_t::on_context_created},
        {"Runtime.executionContextDestroyed", &devtools_engine_t::on_context_destroyed},
        {"Runtime.executionContextsCleared", &devtools_engine_t::on_contexts_cleared},
        {"Runtime.bindingCalled", &devtools_engine_t::on_binding_called},
        {"Network.requestWillBeSent", &devtools_engine_t::on_request_will_be_sent},
        {"Network.responseReceived", &devtools_engine_t::on_response_received},
        {"Network.loadingFailed", &devtools_engine_t::on_loading_failed},
        {"Browser.downloadWillBegin", &devtools_engine_t::on_download_begin},
        {"Browser.downloadProgress", &devtools_engine_t::on_download_progress},
    };
    return events;
}

const std::unordered_map<std::string_view, devtools_engine_t::event_fn_t>&
devtools_engine_t::reader_events() {
    // Only these two are handled on the reader thread, so a slow UI task cannot hold up request
    // filtering or painted frames.
    static const std::unordered_map<std::string_view, event_fn_t> events{
        {"Fetch.requestPaused", &devtools_engine_t::on_request_paused},
        {"Page.screencastFrame", &devtools_engine_t::on_screencast_frame},
    };
    return events;
}

// Runs on the thread that read the message. A message without a method yields an empty name, which
// neither table holds, so it is dropped like any method not listed.
void devtools_engine_t::on_message(Json::Value message) {
    const std::string method = message["method"].asString();
    if (const auto reader = reader_events().find(method); reader != reader_events().end()) {
        // The reader thread's own handlers run here and now; what they throw is logged so that
        // reading goes on.
        try {
            (this->*reader->second)(message["sessionId"].asString(), message["params"]);
        } catch (const std::exception& error) {
            log_format(settings_.log, logger::level_t::error, "engine: %s: %s", method,
                       error.what());
        }
        return;
    }
    const auto handler = ui_events().find(method);
    if (handler == ui_events().end()) {
        return;
    }
    // The message is moved into a shared_ptr so the copyable task carries it without copying the
    // JSON. The member pointer comes from the static table and stays valid.
    auto shared = std::make_shared<Json::Value>(std::move(message));
    run_on_ui([this, shared, handler = handler->second] {
        (this->*handler)((*shared)["sessionId"].asString(), (*shared)["params"]);
    });
}

void devtools_engine_t::on_frame_attached(const std::string& session, const Json::Value& params) {
    std::lock_guard lock(table_mutex_);
    table_.frame_attached(session, params["frameId"].asString(),
                          params["parentFrameId"].asString());
}

void devtools_engine_t::on_frame_navigated(const std::string& session, const Json::Value& params) {
    // frame_navigated yields 0 when the navigation is not a browser's first document, and then
    // nothing is applied.
    browser_id_t first_document = 0;
    {
        std::lock_guard lock(table_mutex_);
        first_document = table_.frame_navigated(session, params["frame"]);
        // A browser not painting yet starts painting as usual when asked: applying its
        // settings from here could overtake that request with older ones.
        const auto* record = table_.browser(first_document);
        // For example, browser 3's first document arrives while its painting setting is off: the
        // id is reset to 0 and apply_painting is not called.
        if (record == nullptr || !record->painting) {
            first_document = 0;
        }
    }
    // Painting held back while the page was blank begins with its own document.
    if (first_document != 0) {
        apply_painting(first_document);
    }
}

void devtools_engine_t::on_navigated_within_document(const std::string&,
                                                     const Json::Value& params) {
    std::lock_guard lock(table_mutex_);
    table_.navigated_within_document(params["frameId"].asString(), params["url"].asString());
}

void devtools_engine_t::on_frame_detached(const std::string&, const Json::Value& params) {
    std::lock_guard lock(table_mutex_);
    table_.frame_detached(params["frameId"].asString(), params["reason"].asString());
}

void devtools_engine_t::on_lifecycle(const std::string& session, const Json::Value& params) {
    // Both results are worked out under the lock; the handler and apply_painting are called only
    // after it is released.
    std::optional<load_end_t> load;
    browser_id_t retry = 0;
    {
        std::lock_guard lock(table_mutex_);
        load = table_.lifecycle(session, params);
        retry = table_.screencast_retry(session, params);
    }
    if (retry != 0) {
        apply_painting(retry);
    }
    if (load) {
        handler_->on_load_end(*load);
    }
}

void devtools_engine_t::on_window_open(const std::string& session, const Json::Value& params) {
    std::lock_guard lock(table_mutex_);
    table_.window_opened(session, params["url"].asString());
}

void devtools_engine_t::on_context_created(const std::string& session, const Json::Value& params) {
    const Json::Value& context = params["context"];
    bool unfocused = false;
    {
        std::lock_guard lock(table_mutex_);
        table_.context_created(session, context);
        // session_browser maps the session to its browser, and the unfocused_ set says whether
        // that browser's window lost the focus.
        unfocused = unfocused_.count(table_.session_browser(session)) > 0;
    }
    // A new document of a page whose window lost the focus starts out focused.
    if (unfocused && context["auxData"]["isDefault"].asBool()) {
        Json::Value blur;
        blur["expression"] = focus_call(false);
        blur["contextId"] = context["id"];
        send(session, "Runtime.evaluate", blur);
    }
}

void devtools_engine_t::on_context_destroyed(const std::string& session,
                                             const Json::Value& params) {
    std::lock_guard lock(table_mutex_);
    table_.contexts_gone(session, params["executionContextId"].asInt());
}

void devtools_engine_t::on_contexts_cleared(const std::string& session, const Json::Value&) {
    std::lock_guard lock(table_mutex_);
    table_.contexts_gone(session, std::nullopt);
}

void devtools_engine_t::on_binding_called(const std::string& session, const Json::Value& params) {
    // Calls to any other binding are ignored.
    if (params["name"].asString() != settings_.binding_name) {
        return;
    }
    std::optional<binding_call_t> call;
    {
        std::lock_guard lock(table_mutex_);
        // binding_caller yields nothing when the context is not one the table knows, and then the
        // call is dropped; the payload is filled in only afterwards.
        call = table_.binding_caller(session, params["executionContextId"].asInt());
    }
    if (call) {
        call->payload = params["payload"].asString();
        handler_->on_binding_called(*call);
    }
}

void devtools_engine_t::on_request_will_be_sent(const std::string& session,
                                                const Json::Value& params) {
    // Only document requests, that is frame navigations, are tracked; sub-resources are ignored.
    if (params["type"].asString() == "Document") {
        std::lock_guard lock(table_mutex_);
        table_.document_requested(session, params);
    }
}

void devtools_engine_t::on_response_received(const std::string&, const Json::Value& params) {
    if (params["type"].asString() == "Document") {
        std::lock_guard lock(table_mutex_);
        table_.document_answered(params);
    }
}

void devtools_engine_t::on_loading_failed(const std::string&, const Json::Value& params) {
    // Failures of sub-resources never reach the handler; only documents can produce a load error.
    if (params["type"].asString() != "Document") {
        return;
    }
    std::optional<load_error_t> error;
    {
        std::lock_guard lock(table_mutex_);
        error = table_.document_failed(params);
    }
    if (error) {
        handler_->on_load_error(*error);
    }
}

void devtools_engine_t::on_download_begin(const std::string&, const Json::Value& params) {
    engine::download_t download;
    {
        std::lock_guard lock(table_mutex_);
        download.browser = table_.frame_owner(params["frameId"].asString());
    }
    download.url = params["url"].asString();
    download.suggested_name = params["suggestedFilename"].asString();
    // The handler chooses the destination path; an empty path means the download is refused.
    const std::string path = handler_->on_before_download(download);
    const std::string guid = params["guid"].asString();
    if (path.empty()) {
        Json::Value cancel;
        cancel["guid"] = guid;
        // Sent on the browser-level connection, given as an empty session.
        send("", "Browser.cancelDownload", cancel);
        return;
    }
    std::lock_guard lock(table_mutex_);
    table_.download_started(guid, download.browser, path);
}

void devtools_engine_t::on_download_progress(const std::string&, const Json::Value& params) {
    // Every state other than inProgress ends the record. Only completed moves the file: a canceled
    // download drops its record and the handler hears nothing.
    const std::string state = params["state"].asString();
    if (state == "inProgress") {
        return;
    }
    const std::string guid = params["guid"].asString();
    std::optional<std::pair<browser_id_t, std::string>> ended;
    {
        std::lock_guard lock(table_mutex_);
        ended = table_.download_ended(guid);
    }
    // A guid the table does not know, such as one cancelled in on_download_begin, ends here.
    if (!ended || state != "completed") {
        return;
    }
    const auto& [browser, path] = *ended;
    // Chromium saved the file under its guid; it goes where the handler asked for it.
    if (!move_file(connection_.download_folder() / guid, path)) {
        log_format(settings_.log, logger::level_t::error, "engine: cannot store download %s", path);
        return;
    }
    handler_->on_download_complete(browser, path);
}

// Runs on the reader thread, so the table and refused_popups_ are read under table_mutex_.
void devtools_engine_t::on_request_paused(const std::string& session, const Json::Value& params) {
    std::string refused_popup;
    {
        std::lock_guard lock(table_mutex_);
        const auto found = refused_popups_.find(session);
        if (found != refused_popups_.end()) {
            refused_popup = found->second;
        }
    }
    const bool response = at_response_stage(params);
    // Requests of a refused pop-up are always failed. Otherwise the filter is asked only at the
    // request stage. If it throws, the error is logged and the request goes on.
    bool allowed = refused_popup.empty();
    if (allowed && !response && settings_.filter_requests) {
        try {
            allowed = handler_->on_before_resource_load(params["request"]["url"].asString());
        } catch (const std::exception& error) {
            log_format(settings_.log, logger::level_t::error, "engine: request filter: %s",
                       error.what());
        }
    }
    Json::Value answer;
    answer["requestId"] = params["requestId"];
    if (allowed) {
        // Only frames that trusted_frame accepts can get cross_origin_consent's answer, which
        // replaces the plain continue.
        const auto consent = trusted_frame(params["frameId"].asString())
                                 ? cross_origin_consent(params)
                                 : std::nullopt;
        if (consent) {
            send(session, consent->method, consent->params);
        } else {
            send(session, response ? "Fetch.continueResponse" : "Fetch.continueRequest", answer);
        }
        return;
    }
    answer["errorReason"] = "Aborted";
    devtools_connection_t::reply_fn_t then;
    if (!refused_popup.empty()) {
        // The target of a refused pop-up is closed only once the failure has been answered, so its
        // paused request can no longer go on to the server.
        then = [this, refused_popup](const Json::Value&, const Json::Value&) {
            close_target(refused_popup);
        };
    }
    send(session, "Fetch.failRequest", answer, std::move(then));
}

void devtools_engine_t::on_screencast_frame(const std::string& session, const Json::Value& params) {
    // Stays 0 for a session with no browser, or when the browser no longer paints or is hidden;
    // then the frame is acknowledged but not decoded.
    browser_id_t browser = 0;
    {
        std::lock_guard lock(table_mutex_);
        browser = table_.session_browser(session);
        const auto* record = table_.browser(browser);
        // A frame that was on its way when painting stopped or the browser was hidden.
        if (record == nullptr || !record->painting || record->hidden) {
            browser = 0;
        }
    }
    // Acknowledged on arrival: Chromium drops a frame it captures while too many are
    // unacknowledged and does not send it later, so a page's last change would never show
    // while we decode. The decoder keeps only the newest frame, so none pile up here.
    Json::Value ack;
    // This sessionId is the number of the painted frame from the event's parameters, not the
    // protocol session the event came on.
    ack["sessionId"] = params["sessionId"];
    send(session, "Page.screencastFrameAck", ack);
    const Json::Value& metadata = params["metadata"];
    const frame_size_t size{metadata["deviceWidth"].asInt(), metadata["deviceHeight"].asInt()};
    // sizes_ decides from the frame's device size whether it is shown. The image data goes to the
    // decoder as it came, still encoded.
    if (browser != 0 && sizes_.accept(browser, size)) {
        painter_.submit(browser, params["data"].asString());
    }
}

}  // namespace engine
