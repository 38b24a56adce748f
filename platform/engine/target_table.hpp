#pragma once
// What the engine knows of Chromium's targets: browsers and their page targets, the sessions
// attached to them, frames with the engine's own identifiers, and execution contexts. Plain
// state fed with the protocol's events; the caller serialises access.
#include <json/json.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/engine.hpp"

namespace engine {

class target_table_t {
public:
    struct browser_t {
        std::string target;
        std::string session;
        std::string main_frame;  // Chromium's identifier of the main frame
        std::string first_url;
        int width = 0;
        int height = 0;
        bool painting = false;
        bool hidden = false;
        // Still on the blank page it started on, until the document of its first URL commits.
        // It is not painted meanwhile: pictures of the blank page would cost Chromium and the
        // decoder time while the page's own document loads, and show nothing.
        bool blank_start = false;
        // Its screencast was refused between two documents (Chromium reports the commit
        // before the new document takes the page over); asked again at the next lifecycle
        // event of its main frame.
        bool screencast_refused = false;
        // The documents its main frame committed, which tells whether one came while a
        // screencast was being asked for.
        int documents = 0;
    };
    // Where to send a command for a frame.
    struct frame_route_t {
        std::string session;
        int context = 0;  // 0 between two documents
        // The context's origin and those of the frames above, nearest first.
        std::vector<std::string> origins;
    };
    // What to do with a page target that attached to the browser session.
    struct page_attach_t {
        enum class kind_t { adopt, popup, wait_for_request, keep_first, ignore };
        kind_t kind = kind_t::ignore;
        browser_id_t browser = 0;  // for adopt
        bool requested = false;    // adopt: the page was asked for and gets its first URL
    };
    // The answer to a request for a page: the page to adopt when it attached first, and pages
    // nobody asked for (opened by the browser itself) that become browsers of their own.
    struct created_t {
        std::string session;
        std::vector<std::pair<std::string, std::string>> strays;  // target, session
    };
    struct popup_info_t {
        popup_t popup;
        std::string opener_session;  // where the opener's frame shows its document
    };

    // Browsers.
    browser_id_t next_browser_id() { return ++last_browser_; }
    void request_browser(browser_id_t browser, const std::string& first_url, int width, int height);
    created_t browser_requested(browser_id_t browser, const std::string& target, bool created);
    void set_attached_to_browser(bool attached) { attached_to_browser_ = attached; }
    bool attached_to_browser() const { return attached_to_browser_; }
    page_attach_t page_attached(const std::string& target, const std::string& session,
                                const Json::Value& target_info);
    // A child target of a watched session: true when it belongs to one of our browsers.
    bool child_attached(const std::string& parent, const std::string& session,
                        const std::string& target);
    browser_t adopt(browser_id_t browser, const std::string& session, const std::string& target);
    // The blank page Chromium opened at its start, kept for the first browser asked for: its
    // renderer started with the browser, so the first page need not wait for a new one. It is
    // set up while the client starts; the browser that takes it sizes it and sends it to its
    // first URL once both the set-up and the size were answered.
    struct first_page_t {
        std::string target;
        std::string session;
    };
    enum class first_page_step_t { prepared, sized };
    // Records the browser on that page like request_browser; none when the page is taken or gone.
    std::optional<first_page_t> take_first_page(browser_id_t browser, const std::string& first_url,
                                                int width, int height);
    // A step of the first page answered: the browser to send to its first URL when that was the
    // last step missing, else 0.
    browser_id_t first_page_answered(const std::string& session, first_page_step_t step);
    // The browser whose page session ended; 0 when the session was a child's (its contexts
    // are gone) or unknown.
    browser_id_t detached(const std::string& session);
    const browser_t* browser(browser_id_t browser) const;
    browser_t* browser(browser_id_t browser);
    bool resize(browser_id_t browser, int width, int height);
    browser_id_t session_browser(const std::string& session) const;
    // The opener of a pop-up's page target, and its URL from the opener's window.open.
    popup_info_t popup(const Json::Value& target_info);

    // Frames and documents.
    void frame_attached(const std::string& session, const std::string& frame,
                        const std::string& parent);
    // The browser whose first document this commit is (its blank start ends), else 0.
    browser_id_t frame_navigated(const std::string& session, const Json::Value& frame);
    void navigated_within_document(const std::string& frame, const std::string& url);
    void frame_detached(const std::string& frame, const std::string& reason);
    void context_created(const std::string& session, const Json::Value& context);
    // Every context of the session when none is named.
    void contexts_gone(const std::string& session, std::optional<int> context);
    // The caller of a binding: browser, frame and the context's origin.
    std::optional<binding_call_t> binding_caller(const std::string& session, int context) const;
    void document_requested(const std::string& session, const Json::Value& params);
    void document_answered(const Json::Value& params);
    std::optional<load_error_t> document_failed(const Json::Value& params) const;
    std::optional<load_end_t> lifecycle(const std::string& session,
                                        const Json::Value& params) const;
    // The screencast asked for when the browser had committed that many documents was refused:
    // true when another document committed since, and the screencast is to be asked for at
    // once, since that document's lifecycle events may all have come already.
    bool screencast_refused(browser_id_t browser, int documents);
    // The browser to ask for its screencast again at this lifecycle event, else 0.
    browser_id_t screencast_retry(const std::string& session, const Json::Value& params);
    void window_opened(const std::string& session, const std::string& url);

    frame_id_t main_frame(browser_id_t browser) const;
    browser_id_t frame_browser(frame_id_t frame) const;
    std::string frame_url(frame_id_t frame) const;
    std::optional<frame_route_t> frame_route(frame_id_t frame) const;
    // The browser of a frame by Chromium's identifier; 0 when unknown.
    browser_id_t frame_owner(const std::string& frame) const;
    // The origins of the frame's document (by Chromium's identifier) and of every frame above
    // it, nearest first; "" for a frame between two documents. Empty for an unknown frame.
    std::vector<std::string> frame_origins(const std::string& frame) const;

    // Downloads, by Chromium's identifier, until they end.
    void download_started(const std::string& guid, browser_id_t browser, const std::string& path);
    std::optional<std::pair<browser_id_t, std::string>> download_ended(const std::string& guid);

    // Forgets everything but the identifiers already given.
    void clear();

private:
    struct session_t {
        browser_id_t browser = 0;
        std::string target;
        bool page = false;
    };
    struct frame_t {
        frame_id_t id = 0;
        browser_id_t browser = 0;
        std::string session;  // the session whose document the frame shows
        int context = 0;      // its default execution context; 0 while none
        std::string parent;   // Chromium's identifier of the frame above; empty for a main frame
        std::string url;
        std::string committed_loader;
        std::string document_request;
        std::string document_url;
        int status = 0;
    };
    struct download_t {
        browser_id_t browser = 0;
        std::string path;
    };

    frame_t& frame_record(const std::string& frame, browser_id_t browser);
    void record_browser(browser_id_t browser, const std::string& first_url, int width, int height);
    bool is_main_frame(const std::string& frame, browser_id_t browser) const;

    browser_id_t last_browser_ = 0;
    std::map<browser_id_t, browser_t> browsers_;
    std::map<std::string, session_t> sessions_;
    std::map<std::string, frame_t> frames_;
    std::map<frame_id_t, std::string> frame_ids_;
    // Each live context: the frame it belongs to and the origin Chromium gave it.
    std::map<std::pair<std::string, int>, std::pair<std::string, std::string>> contexts_;
    frame_id_t last_frame_ = 0;
    // Requested browsers: their target once the browser named it, and page targets that
    // attached before the answer to their request arrived.
    std::map<std::string, browser_id_t> requested_targets_;
    std::map<std::string, std::string> unclaimed_targets_;
    int open_requests_ = 0;
    bool attached_to_browser_ = false;
    struct first_page_state_t {
        first_page_t page;
        browser_id_t browser = 0;  // the browser that took it; 0 while none did
        bool prepared = false;
        bool sized = false;
    };
    // From its attachment until it is sent to its first URL.
    std::optional<first_page_state_t> first_page_;
    bool first_page_seen_ = false;
    std::map<std::string, download_t> downloads_;
    // URLs of windows a browser's pages opened, until their targets attach.
    std::map<browser_id_t, std::deque<std::string>> window_opens_;
};

}  // namespace engine
