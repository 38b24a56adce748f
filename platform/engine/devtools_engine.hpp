#pragma once
// The engine over Chromium's DevTools protocol. Browsers are page targets, auto-attached with
// flat sessions; out-of-process frames are child targets that get the binding and the
// document script of their own before they run.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "foundation/task_queue.hpp"
#include "platform/engine/chromium_process.hpp"
#include "platform/engine/engine.hpp"

namespace engine {

class devtools_engine_t final : public engine_t {
public:
    devtools_engine_t() = default;
    ~devtools_engine_t() override;

    bool start(const settings_t& settings, handler_t& handler) override;
    void shutdown() override;
    void post(std::function<void()> task) override;
    bool on_ui_thread() const override;

    browser_id_t create_browser(const std::string& url, int width, int height) override;
    void close_browser(browser_id_t browser) override;
    void navigate(browser_id_t browser, const std::string& url) override;
    void reload(browser_id_t browser) override;
    void resize(browser_id_t browser, int width, int height) override;

    frame_id_t main_frame(browser_id_t browser) const override;
    browser_id_t frame_browser(frame_id_t frame) const override;
    std::string frame_url(frame_id_t frame) const override;
    bool run_script(frame_id_t frame, const std::string& script) override;
    void evaluate(frame_id_t frame, const std::string& script, evaluate_fn_t done) override;

    void start_painting(browser_id_t browser) override;
    void stop_painting(browser_id_t browser) override;
    void send_key_event(browser_id_t browser, const key_event_t& key) override;
    void send_mouse_event(browser_id_t browser, const mouse_event_t& mouse) override;

private:
    using reply_fn_t = std::function<void(const Json::Value& result, const Json::Value& error)>;

    struct browser_t {
        std::string target;
        std::string session;
        std::string main_frame;
        std::string first_url;
        int width = 0;
        int height = 0;
    };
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
        std::string origin;   // the origin of that context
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
    // Where to send a command for a frame.
    struct frame_route_t {
        std::string session;
        int context = 0;
    };

    // Asks the browser to close, gives it the grace period, then ends it.
    void stop(std::chrono::milliseconds grace);
    void send(const std::string& session, const std::string& method,
              Json::Value params = Json::Value(Json::objectValue), reply_fn_t reply = {});
    void receive(std::string text);                   // reader thread
    void filter_request(const Json::Value& message);  // reader thread
    void handle(const Json::Value& message);          // UI thread
    void handle_event(const std::string& session, const std::string& method,
                      const Json::Value& params);

    void on_attached(const std::string& parent, const Json::Value& params);
    void on_detached(const std::string& session);
    void adopt(browser_id_t browser, const std::string& session, const std::string& target,
               bool navigate_first_url);
    void prepare_session(const std::string& session, const browser_t* page,
                         std::function<void()> ready);
    void on_popup(const std::string& session, const Json::Value& info);
    void on_frame_navigated(const std::string& session, const Json::Value& frame);
    void on_context_created(const std::string& session, const Json::Value& context);
    void on_context_gone(const std::string& session, std::optional<int> context);
    void on_lifecycle(const std::string& session, const Json::Value& params);
    void on_document_failed(const Json::Value& params);
    void on_screencast_frame(const std::string& session, const Json::Value& params);
    void on_download_begin(const Json::Value& params);
    void on_download_progress(const Json::Value& params);

    // Callers hold state_mutex_.
    frame_t& frame_record(const std::string& cdp_id, browser_id_t browser);
    std::optional<frame_route_t> frame_route(frame_id_t frame) const;
    // Empty when the browser has no page (yet).
    std::string page_session(browser_id_t browser) const;

    settings_t settings_;
    handler_t* handler_ = nullptr;
    std::unique_ptr<chromium_process_t> process_;
    task_queue_t ui_;
    std::atomic<std::thread::id> ui_thread_{};
    std::atomic<bool> running_{false};
    std::atomic<int> next_command_{0};
    std::atomic<browser_id_t> next_browser_{0};

    std::mutex replies_mutex_;
    std::map<int, reply_fn_t> replies_;

    // Start-up waits for the browser's first answer or its end.
    std::mutex start_mutex_;
    std::condition_variable start_wake_;
    bool start_answered_ = false;
    bool browser_gone_ = false;

    mutable std::mutex state_mutex_;
    std::map<browser_id_t, browser_t> browsers_;
    std::map<std::string, session_t> sessions_;
    std::map<std::string, frame_t> frames_;
    std::map<frame_id_t, std::string> frame_ids_;
    std::map<std::pair<std::string, int>, std::string> contexts_;
    frame_id_t next_frame_ = 0;
    // Requested browsers: their target once the browser named it, and page targets that
    // attached before the answer to their request arrived.
    std::map<std::string, browser_id_t> requested_targets_;
    std::map<std::string, std::string> unclaimed_targets_;
    int open_requests_ = 0;
    bool attached_to_browser_ = false;
    std::map<std::string, download_t> downloads_;
    // URLs of windows a browser's pages opened, until their targets attach.
    std::map<browser_id_t, std::deque<std::string>> window_opens_;
};

}  // namespace engine
