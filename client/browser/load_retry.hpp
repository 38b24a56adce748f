#pragma once
// The client's answer to a failed page load: after a pause the main frame may take the URL
// (links that open outside the browser); otherwise the page's browser loads it again. Each
// browser has at most one retry waiting, on the scheduler's thread: failures that come while
// it waits (Chromium reloading its own error page) fold into it instead of adding retries.
// Meanwhile a page that was fetched over HTTP may show a page of the client's own.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/scheduler.hpp"

namespace tovik::browser {

class web_t;

class load_retry_t {
public:
    // True when the main frame dealt with the URL itself.
    using main_frame_fn_t = std::function<bool(const std::string& url, const std::string& name)>;

    static constexpr std::chrono::milliseconds default_pause{5000};

    load_retry_t(web_t& web, main_frame_fn_t main_frame, task::scheduler_t& scheduler,
                 std::chrono::milliseconds pause = default_pause);
    // Retries still waiting do nothing once their owner is gone.
    ~load_retry_t();
    load_retry_t(const load_retry_t&) = delete;
    load_retry_t& operator=(const load_retry_t&) = delete;

    // While the retry of a page fetched over HTTP waits, the page's browser shows this page
    // instead of Chromium's error page; none while empty.
    void set_waiting_page(const std::string& url);

    // The load-error callback.
    void operator()(int code, const std::string& name, const std::string& error_text,
                    const std::string& url);

private:
    // Shared with the scheduled tasks, which may outlive the object.
    struct state_t {
        // Held while a retry acts, so the owner outlasts any retry that has begun.
        std::mutex acting;
        std::mutex mutex;
        bool stopped = false;
        std::string waiting_page;
        // Browser name to the URL its waiting retry loads: the latest failure's.
        std::map<std::string, std::string> waiting;
    };

    void retry(const std::string& name);

    web_t& web_;
    main_frame_fn_t main_frame_;
    task::scheduler_t& scheduler_;
    std::chrono::milliseconds pause_;
    std::shared_ptr<state_t> state_ = std::make_shared<state_t>();
};

}  // namespace tovik::browser
