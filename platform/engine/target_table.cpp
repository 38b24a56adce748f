/*
 * Links the engine's browser ids to DevTools sessions, targets, frames, script contexts, pending
 * window opens and downloads. Protocol events update the maps, and queries answer from them. A
 * browser begins with request_browser or take_first_page and is adopted once both its request
 * answer and its target's attachment are known, in either order. Frame records are made on first
 * mention by frame_record, which gives each a lasting numeric id. detached removes everything of a
 * closed page.
 */
#include "platform/engine/target_table.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/engine/net_error.hpp"

namespace engine {

void target_table_t::record_browser(browser_id_t browser, const std::string& first_url, int width,
                                    int height) {
    // Creates the record or overwrites these fields of an existing one; other fields keep their
    // values.
    browser_t& record = browsers_[browser];
    record.first_url = first_url;
    // A page asked for no URL, or for a page of Chromium's own, shows what it has.
    record.blank_start = !first_url.empty() && !first_url.starts_with("about:");
    record.width = width;
    record.height = height;
}

void target_table_t::request_browser(browser_id_t browser, const std::string& first_url, int width,
                                     int height) {
    record_browser(browser, first_url, width, height);
    // While this count is above zero, page_attached parks targets no request has claimed yet.
    ++open_requests_;
}

target_table_t::created_t target_table_t::browser_requested(browser_id_t browser,
                                                            const std::string& target,
                                                            bool created) {
    created_t answer;
    --open_requests_;
    if (!created) {
        // A failed creation drops the record request_browser made.
        browsers_.erase(browser);
    } else if (const auto unclaimed = unclaimed_targets_.find(target);
               unclaimed != unclaimed_targets_.end()) {
        answer.session = unclaimed->second;
        unclaimed_targets_.erase(unclaimed);
    } else {
        // The answer came first: page_attached finds the browser here when the target attaches.
        requested_targets_[target] = browser;
    }
    if (open_requests_ == 0) {
        // Once no request is outstanding, parked targets that no answer claimed are handed back as
        // strays and forgotten.
        answer.strays.assign(unclaimed_targets_.begin(), unclaimed_targets_.end());
        unclaimed_targets_.clear();
    }
    return answer;
}

target_table_t::page_attach_t target_table_t::page_attached(const std::string& target,
                                                            const std::string& session,
                                                            const Json::Value& target_info) {
    using kind_t = page_attach_t::kind_t;
    // A requested target is matched before the opener check, so a page made by request is never
    // taken for a popup.
    const auto requested = requested_targets_.find(target);
    if (requested != requested_targets_.end()) {
        const browser_id_t browser = requested->second;
        requested_targets_.erase(requested);
        return {kind_t::adopt, browser, true};
    }
    if (!target_info["openerId"].asString().empty()) {
        return {kind_t::popup, 0, false};
    }
    if (open_requests_ > 0) {
        // Chromium announces a new page before it answers the request that made it.
        unclaimed_targets_[target] = session;
        return {kind_t::wait_for_request, 0, false};
    }
    if (attached_to_browser_) {
        // Any other page gets a browser id of its own.
        return {kind_t::adopt, next_browser_id(), false};
    }
    // Only the first page that is about:blank is kept, and only once; later pages fall through to
    // the default answer.
    if (!first_page_seen_ && target_info["url"].asString() == "about:blank") {
        first_page_seen_ = true;
        first_page_ = first_page_state_t{{target, session}};
        return {kind_t::keep_first, 0, false};
    }
    return {};
}

std::optional<target_table_t::first_page_t> target_table_t::take_first_page(
    browser_id_t browser, const std::string& first_url, int width, int height) {
    // Browser 0 marks a first page not yet taken, so only one caller gets it.
    if (!first_page_ || first_page_->browser != 0) {
        return std::nullopt;
    }
    record_browser(browser, first_url, width, height);
    first_page_->browser = browser;
    return first_page_->page;
}

browser_id_t target_table_t::first_page_answered(const std::string& session,
                                                 first_page_step_t step) {
    if (!first_page_ || first_page_->page.session != session) {
        return 0;
    }
    (step == first_page_step_t::prepared ? first_page_->prepared : first_page_->sized) = true;
    if (!first_page_->prepared || !first_page_->sized) {
        return 0;
    }
    const browser_id_t browser = first_page_->browser;
    first_page_.reset();
    return browser;
}

bool target_table_t::child_attached(const std::string& parent, const std::string& session,
                                    const std::string& target) {
    // A child session belongs to its parent's browser and is marked as no page.
    const auto owner = sessions_.find(parent);
    if (owner == sessions_.end()) {
        return false;
    }
    sessions_[session] = session_t{owner->second.browser, target, false};
    return true;
}

target_table_t::browser_t target_table_t::adopt(browser_id_t browser, const std::string& session,
                                                const std::string& target) {
    browser_t& record = browsers_[browser];
    record.target = target;
    record.session = session;
    // A page's main frame carries its target's identifier; the blank first document reports
    // no navigation to tell us.
    record.main_frame = target;
    // Creates the main frame's record, so it has an id before any navigation.
    frame_record(target, browser).session = session;
    // A width or height not above zero gives 1280 by 720.
    if (record.width <= 0 || record.height <= 0) {
        record.width = 1280;
        record.height = 720;
    }
    sessions_[session] = session_t{browser, target, true};
    return record;
}

browser_id_t target_table_t::detached(const std::string& session) {
    // The kept first page goes with its session even before it was taken.
    if (first_page_ && first_page_->page.session == session) {
        first_page_.reset();
    }
    const auto found = sessions_.find(session);
    if (found == sessions_.end()) {
        return 0;
    }
    // A child session takes only its own contexts with it.
    if (!found->second.page) {
        sessions_.erase(found);
        contexts_gone(session, std::nullopt);
        return 0;
    }
    const browser_id_t closed = found->second.browser;
    // A page session closes its browser: frames, all its sessions including children, contexts
    // left without a frame, the record and its queued window opens.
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
        context = frames_.count(context->second.first) == 0 ? contexts_.erase(context)
                                                            : std::next(context);
    }
    browsers_.erase(closed);
    window_opens_.erase(closed);
    // The closed browser's id, or 0 when nothing of a page closed.
    return closed;
}

const target_table_t::browser_t* target_table_t::browser(browser_id_t browser) const {
    const auto found = browsers_.find(browser);
    return found == browsers_.end() ? nullptr : &found->second;
}

target_table_t::browser_t* target_table_t::browser(browser_id_t browser) {
    const auto found = browsers_.find(browser);
    return found == browsers_.end() ? nullptr : &found->second;
}

bool target_table_t::resize(browser_id_t browser, int width, int height) {
    const auto found = browsers_.find(browser);
    if (found == browsers_.end()) {
        return false;
    }
    found->second.width = width;
    found->second.height = height;
    return true;
}

browser_id_t target_table_t::session_browser(const std::string& session) const {
    const auto found = sessions_.find(session);
    return found == sessions_.end() ? 0 : found->second.browser;
}

target_table_t::popup_info_t target_table_t::popup(const Json::Value& target_info) {
    popup_info_t info;
    info.popup.url = target_info["url"].asString();
    // The opener is the page or one of its frames' targets.
    for (const auto& [id, opener] : sessions_) {
        if (opener.target == target_info["openerId"].asString()) {
            info.popup.opener = opener.browser;
            info.opener_session = id;
        }
    }
    // Creates an empty queue when none was recorded, under opener 0 when no opener was found.
    auto& opens = window_opens_[info.popup.opener];
    // Each popup takes one URL queued by window_opened, in order, using it only when the target
    // reported none.
    if (!opens.empty()) {
        if (info.popup.url.empty()) {
            info.popup.url = opens.front();
        }
        opens.pop_front();
    }
    const auto frame = frames_.find(target_info["openerFrameId"].asString());
    if (frame != frames_.end()) {
        info.popup.opener_frame = frame->second.id;
        // The opening frame's session is preferred to the one found by target.
        if (!frame->second.session.empty()) {
            info.opener_session = frame->second.session;
        }
    }
    return info;
}

void target_table_t::frame_attached(const std::string& session, const std::string& frame,
                                    const std::string& parent) {
    const auto found = sessions_.find(session);
    if (found != sessions_.end()) {
        frame_record(frame, found->second.browser).parent = parent;
    }
}

browser_id_t target_table_t::frame_navigated(const std::string& session, const Json::Value& frame) {
    const auto owner = sessions_.find(session);
    if (owner == sessions_.end()) {
        return 0;
    }
    const std::string id = frame["id"].asString();
    frame_t& record = frame_record(id, owner->second.browser);
    // The fragment is kept with the URL, so a link to a fragment shows it.
    record.url = frame["url"].asString() + frame["urlFragment"].asString();
    record.session = session;
    record.committed_loader = frame["loaderId"].asString();
    if (!frame["parentId"].asString().empty()) {
        record.parent = frame["parentId"].asString();
    }
    // Only a top frame of a page session changes main_frame and the document count.
    if (!owner->second.page || !record.parent.empty()) {
        return 0;
    }
    browser_t& browser = browsers_[owner->second.browser];
    browser.main_frame = id;
    ++browser.documents;
    // The blank start commits an about: document too; an error page ends the wait as well.
    if (!browser.blank_start || record.url.starts_with("about:")) {
        return 0;
    }
    browser.blank_start = false;
    return owner->second.browser;
}

void target_table_t::navigated_within_document(const std::string& frame, const std::string& url) {
    const auto found = frames_.find(frame);
    if (found != frames_.end()) {
        found->second.url = url;
    }
}

void target_table_t::frame_detached(const std::string& frame, const std::string& reason) {
    // A frame that moves into a process of its own detaches with "swap" and lives on.
    if (reason == "swap") {
        return;
    }
    const auto found = frames_.find(frame);
    if (found != frames_.end()) {
        // The frame's context entry goes with it; contexts_ is keyed by session and context id.
        contexts_.erase({found->second.session, found->second.context});
        frame_ids_.erase(found->second.id);
        frames_.erase(found);
    }
}

void target_table_t::context_created(const std::string& session, const Json::Value& context) {
    const Json::Value& aux = context["auxData"];
    if (!aux["isDefault"].asBool()) {
        return;  // isolated worlds and extensions are not the page's script
    }
    const auto owner = sessions_.find(session);
    if (owner == sessions_.end()) {
        return;
    }
    const std::string id = aux["frameId"].asString();
    frame_t& frame = frame_record(id, owner->second.browser);
    frame.session = session;
    // A frame has one default context; a newer one replaces the id here while the old entry stays
    // in contexts_ until contexts_gone removes it.
    frame.context = context["id"].asInt();
    contexts_[{session, frame.context}] = {id, context["origin"].asString()};
}

// With no context given, every context of the session goes.
void target_table_t::contexts_gone(const std::string& session, std::optional<int> context) {
    for (auto entry = contexts_.begin(); entry != contexts_.end();) {
        if (entry->first.first != session || (context && entry->first.second != *context)) {
            ++entry;
            continue;
        }
        const auto frame = frames_.find(entry->second.first);
        // A newer context may already have replaced this one.
        if (frame != frames_.end() && frame->second.session == session &&
            frame->second.context == entry->first.second) {
            frame->second.context = 0;
        }
        entry = contexts_.erase(entry);
    }
}

std::optional<binding_call_t> target_table_t::binding_caller(const std::string& session,
                                                             int context) const {
    const auto found = contexts_.find({session, context});
    if (found == contexts_.end()) {
        return std::nullopt;
    }
    const auto frame = frames_.find(found->second.first);
    if (frame == frames_.end()) {
        return std::nullopt;
    }
    binding_call_t call;
    call.browser = frame->second.browser;
    call.frame = frame->second.id;
    call.origin = found->second.second;
    // The origins of the frames above the caller, nearest first.
    call.origins_above = frame_origins(frame->second.parent);
    return call;
}

void target_table_t::document_requested(const std::string& session, const Json::Value& params) {
    const auto found = sessions_.find(session);
    if (found == sessions_.end()) {
        return;
    }
    frame_t& frame = frame_record(params["frameId"].asString(), found->second.browser);
    frame.document_request = params["requestId"].asString();
    frame.document_url = params["request"]["url"].asString();
    // Cleared for the new request, so a status of an earlier document is not reported.
    frame.status = 0;
}

void target_table_t::document_answered(const Json::Value& params) {
    const auto found = frames_.find(params["frameId"].asString());
    if (found != frames_.end() &&
        found->second.document_request == params["requestId"].asString()) {
        found->second.status = params["response"]["status"].asInt();
    }
}

std::optional<load_error_t> target_table_t::document_failed(const Json::Value& params) const {
    const std::string request = params["requestId"].asString();
    // Searches every frame for the request; a frame keeps only its latest document request.
    const auto found = std::find_if(frames_.begin(), frames_.end(), [&](const auto& entry) {
        return entry.second.document_request == request;
    });
    if (found == frames_.end()) {
        return std::nullopt;
    }
    load_error_t error;
    error.browser = found->second.browser;
    error.frame = found->second.id;
    error.url = found->second.document_url;
    error.main_frame = is_main_frame(found->first, found->second.browser);
    error.error_text = params["errorText"].asString();
    // Known names give their code; empty text gives 0, then a cancelled request is -3 and any
    // other -2.
    error.error_code = net_error_code(error.error_text);
    if (error.error_code == 0) {
        error.error_code = params["canceled"].asBool() ? net_error_aborted : -2;
    }
    return error;
}

std::optional<load_end_t> target_table_t::lifecycle(const std::string& session,
                                                    const Json::Value& params) const {
    if (params["name"].asString() != "load" || sessions_.count(session) == 0) {
        return std::nullopt;
    }
    const auto found = frames_.find(params["frameId"].asString());
    // The blank document a frame starts with is no load of the page.
    if (found == frames_.end() || found->second.committed_loader != params["loaderId"].asString()) {
        return std::nullopt;
    }
    load_end_t load;
    load.browser = found->second.browser;
    load.frame = found->second.id;
    load.url = found->second.url;
    load.http_status = found->second.status;
    load.main_frame = is_main_frame(found->first, found->second.browser);
    return load;
}

bool target_table_t::screencast_refused(browser_id_t browser, int documents) {
    auto* record = this->browser(browser);
    if (record == nullptr) {
        return false;
    }
    // True when the main frame's document count differs from the one the caller gave; only a
    // refusal for the current document is recorded.
    if (record->documents != documents) {
        return true;
    }
    record->screencast_refused = true;
    return false;
}

browser_id_t target_table_t::screencast_retry(const std::string& session,
                                              const Json::Value& params) {
    const browser_id_t owner = session_browser(session);
    auto* record = browser(owner);
    // A retry happens only once after a recorded refusal, and only for an event about the main
    // frame.
    if (record == nullptr || !record->screencast_refused ||
        record->main_frame != params["frameId"].asString()) {
        return 0;
    }
    record->screencast_refused = false;
    return owner;
}

void target_table_t::window_opened(const std::string& session, const std::string& url) {
    // Comes before the new window's target, which does not know its URL yet.
    const auto found = sessions_.find(session);
    if (found != sessions_.end()) {
        window_opens_[found->second.browser].push_back(url);
    }
}

frame_id_t target_table_t::main_frame(browser_id_t browser) const {
    const auto found = browsers_.find(browser);
    if (found == browsers_.end()) {
        return 0;
    }
    const auto frame = frames_.find(found->second.main_frame);
    return frame == frames_.end() ? 0 : frame->second.id;
}

browser_id_t target_table_t::frame_browser(frame_id_t frame) const {
    const auto found = frame_ids_.find(frame);
    // frame_ids_ and frames_ gain and lose entries together in this file, so at finds the frame.
    return found == frame_ids_.end() ? 0 : frames_.at(found->second).browser;
}

std::string target_table_t::frame_url(frame_id_t frame) const {
    const auto found = frame_ids_.find(frame);
    return found == frame_ids_.end() ? std::string() : frames_.at(found->second).url;
}

std::optional<target_table_t::frame_route_t> target_table_t::frame_route(frame_id_t frame) const {
    const auto found = frame_ids_.find(frame);
    if (found == frame_ids_.end()) {
        return std::nullopt;
    }
    const frame_t& record = frames_.at(found->second);
    return frame_route_t{record.session, record.context, frame_origins(found->second)};
}

browser_id_t target_table_t::frame_owner(const std::string& frame) const {
    const auto found = frames_.find(frame);
    return found == frames_.end() ? 0 : found->second.browser;
}

std::vector<std::string> target_table_t::frame_origins(const std::string& frame) const {
    std::vector<std::string> origins;
    // Walks up the parent chain; the first origin is the frame's own.
    for (std::string next = frame; !next.empty();) {
        const auto found = frames_.find(next);
        // A frame above that is not known, or a loop, is a frame of no known origin.
        if (found == frames_.end() || origins.size() > frames_.size()) {
            // An empty origin marks an unknown frame above; a frame that is itself unknown gives
            // no origins at all.
            if (!origins.empty()) {
                origins.emplace_back();
            }
            break;
        }
        // The context's origin, not the frame's: that of a sandboxed document is opaque.
        const auto context = contexts_.find({found->second.session, found->second.context});
        origins.push_back(context == contexts_.end() ? std::string() : context->second.second);
        next = found->second.parent;
    }
    return origins;
}

void target_table_t::download_started(const std::string& guid, browser_id_t browser,
                                      const std::string& path) {
    // A second start with the same guid replaces the first.
    downloads_[guid] = download_t{browser, path};
}

std::optional<std::pair<browser_id_t, std::string>> target_table_t::download_ended(
    const std::string& guid) {
    const auto found = downloads_.find(guid);
    if (found == downloads_.end()) {
        return std::nullopt;
    }
    auto ended = std::make_pair(found->second.browser, found->second.path);
    downloads_.erase(found);
    return ended;
}

void target_table_t::clear() {
    // Identifiers keep counting, so that none is given twice in the process's life.
    const browser_id_t last_browser = last_browser_;
    const frame_id_t last_frame = last_frame_;
    *this = target_table_t();
    last_browser_ = last_browser;
    last_frame_ = last_frame;
}

target_table_t::frame_t& target_table_t::frame_record(const std::string& frame,
                                                      browser_id_t browser) {
    frame_t& record = frames_[frame];
    // Id 0 marks a record just made; ids start at 1. The browser is set only here, so later
    // callers never move a frame to another browser.
    if (record.id == 0) {
        record.id = ++last_frame_;
        record.browser = browser;
        frame_ids_[record.id] = frame;
    }
    return record;
}

bool target_table_t::is_main_frame(const std::string& frame, browser_id_t browser) const {
    const auto found = browsers_.find(browser);
    // False for a browser no longer known.
    return found != browsers_.end() && found->second.main_frame == frame;
}

}  // namespace engine
