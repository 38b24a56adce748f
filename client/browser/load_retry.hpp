#pragma once
// The client's answer to a failed page load: after a pause the main frame may take the URL
// (links that open outside the browser); otherwise the page's browser loads it again.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovik::browser {

class web_t;

class load_retry_t {
public:
    using wait_fn_t = std::function<void(std::chrono::milliseconds)>;
    // True when the main frame dealt with the URL itself.
    using main_frame_fn_t = std::function<bool(const std::string& url, const std::string& name)>;

    static constexpr std::chrono::milliseconds pause{5000};

    // Without a wait, the pause is a wait that ends early when the object goes.
    load_retry_t(web_t& web, main_frame_fn_t main_frame, wait_fn_t wait = {});
    ~load_retry_t();
    load_retry_t(const load_retry_t&) = delete;
    load_retry_t& operator=(const load_retry_t&) = delete;

    // The load-error callback: each failure gets its own retry, on a thread of its own.
    void operator()(int code, const std::string& name, const std::string& error_text,
                    const std::string& url);

private:
    void retry(const std::string& name, const std::string& url);

    web_t& web_;
    main_frame_fn_t main_frame_;
    wait_fn_t wait_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tovik::browser
