#pragma once
// The engine over Chromium's DevTools protocol. Browsers are page targets, auto-attached with
// flat sessions; out-of-process frames are child targets that get the binding and the
// document script of their own before they run. Protocol events are handled on the UI thread
// through a table of method names, apart from request filtering and painted frames, which the
// thread that read them passes on at once. The UI thread reads the pipe itself while it is idle,
// so that a page's call reaches it without a wake-up by the reader thread.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/engine/devtools_connection.hpp"
#include "platform/engine/engine.hpp"
#include "platform/engine/paint_decoder.hpp"
#include "platform/engine/size_watch.hpp"
#include "platform/engine/target_table.hpp"
#include "platform/engine/ui_loop.hpp"

namespace engine {

class devtools_engine_t final : public engine_t {
public:
    devtools_engine_t();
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
    std::string devtools_target(browser_id_t browser) const override;
    bool run_script(frame_id_t frame, const std::string& script) override;
    bool run_trusted_script(frame_id_t frame, const std::string& script) override;
    void evaluate(frame_id_t frame, const std::string& script, evaluate_fn_t done) override;

    void set_paint_sink(paint_sink_t sink) override;
    void start_painting(browser_id_t browser) override;
    void stop_painting(browser_id_t browser) override;
    void set_visible(browser_id_t browser, bool visible) override;
    void set_focus(browser_id_t browser, bool focused) override;
    void send_key_event(browser_id_t browser, const key_event_t& key) override;
    void send_mouse_event(browser_id_t browser, const mouse_event_t& mouse) override;

private:
    using event_fn_t = void (devtools_engine_t::*)(const std::string& session,
                                                   const Json::Value& params);
    // Events handled on the UI thread, and those the reader thread handles itself.
    static const std::unordered_map<std::string_view, event_fn_t>& ui_events();
    static const std::unordered_map<std::string_view, event_fn_t>& reader_events();

    // Asks the browser to close, gives it the grace period, then ends it.
    void stop(std::chrono::milliseconds grace);
    void send(const std::string& session, const std::string& method,
              Json::Value params = Json::Value(Json::objectValue),
              devtools_connection_t::reply_fn_t reply = {});
    void on_message(Json::Value message);        // the thread that read it
    void run_on_ui(std::function<void()> task);  // logs what the task throws

    void adopt(browser_id_t browser, const std::string& session, const std::string& target,
               bool navigate_first_url);
    // Chromium's first page, set up beforehand, becomes the browser's page.
    void adopt_first_page(browser_id_t browser, const target_table_t::first_page_t& page);
    void first_page_answered(const std::string& session, target_table_t::first_page_step_t step);
    // What every adopted page gets once it is in the table.
    void adopted(browser_id_t browser, const target_table_t::browser_t& page);
    void prepare_session(const std::string& session, const target_table_t::browser_t* page,
                         std::function<void()> ready);
    void on_popup(const std::string& session, const Json::Value& info);
    void close_target(const std::string& target);
    // Records the setting; true when the browser's page is there to apply it to.
    bool set_painting(browser_id_t browser, bool painting);
    // Brings the page in line with the recorded settings: painted frames flow while it is
    // painting and shown; its window is minimised while hidden.
    void apply_painting(browser_id_t browser);
    void apply_visibility(browser_id_t browser);
    // Nothing is sent for an empty URL.
    void navigate_session(const std::string& session, const std::string& url);
    // Until a frame of the browser's size has come, asks the page for a fresh picture and
    // shows it once it has that size.
    void ask_for_fresh_frame(browser_id_t browser);
    // The browser's frames stopped after a run: its last change may be one Chromium dropped,
    // so a picture of the page as it is now is asked for (decoder thread).
    void ask_for_last_picture(browser_id_t browser);
    // Empty when the browser has no page (yet).
    std::string page_session(browser_id_t browser) const;
    // Whether settings' trusted_frame trusts the frame (Chromium's identifier) as it is now.
    bool trusted_frame(const std::string& frame) const;
    bool trusted(const std::vector<std::string>& origins) const;
    void run_in_context(const target_table_t::frame_route_t& route, const std::string& script);

    // Event handlers: the session the event came on and its parameters.
    void on_attached(const std::string& parent, const Json::Value& params);
    void on_detached(const std::string& session, const Json::Value& params);
    void on_frame_attached(const std::string& session, const Json::Value& params);
    void on_frame_navigated(const std::string& session, const Json::Value& params);
    void on_navigated_within_document(const std::string& session, const Json::Value& params);
    void on_frame_detached(const std::string& session, const Json::Value& params);
    void on_context_created(const std::string& session, const Json::Value& params);
    void on_context_destroyed(const std::string& session, const Json::Value& params);
    void on_contexts_cleared(const std::string& session, const Json::Value& params);
    void on_binding_called(const std::string& session, const Json::Value& params);
    void on_request_will_be_sent(const std::string& session, const Json::Value& params);
    void on_response_received(const std::string& session, const Json::Value& params);
    void on_loading_failed(const std::string& session, const Json::Value& params);
    void on_lifecycle(const std::string& session, const Json::Value& params);
    void on_window_open(const std::string& session, const Json::Value& params);
    void on_download_begin(const std::string& session, const Json::Value& params);
    void on_download_progress(const std::string& session, const Json::Value& params);
    // On the thread that read them.
    void on_request_paused(const std::string& session, const Json::Value& params);
    void on_screencast_frame(const std::string& session, const Json::Value& params);

    settings_t settings_;
    handler_t* handler_ = nullptr;
    devtools_connection_t connection_;
    paint_decoder_t painter_;
    size_watch_t sizes_;
    ui_loop_t ui_;
    std::atomic<std::thread::id> ui_thread_{};
    std::atomic<bool> running_{false};

    // Start-up waits for the browser's first answer or its end.
    std::mutex start_mutex_;
    std::condition_variable start_wake_;
    bool start_answered_ = false;
    bool browser_gone_ = false;

    mutable std::mutex table_mutex_;
    target_table_t table_;
    // Sessions of refused pop-ups and their targets: the pop-up's request fails, so that
    // nothing is fetched for a window that never opens, and then the target is closed.
    std::map<std::string, std::string> refused_popups_;
    // Browsers whose window does not have the focus; their new documents learn it too.
    std::set<browser_id_t> unfocused_;
};

}  // namespace engine
