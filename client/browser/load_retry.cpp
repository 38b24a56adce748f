#include "client/browser/load_retry.hpp"

#include "client/browser/web.hpp"

namespace tovik::browser {

load_retry_t::load_retry_t(web_t& web, main_frame_fn_t main_frame, wait_fn_t wait)
    : web_(web), main_frame_(std::move(main_frame)), wait_(std::move(wait)) {
    if (!wait_) {
        wait_ = [this](std::chrono::milliseconds duration) {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, duration, [this] { return stopping_; });
        };
    }
}

load_retry_t::~load_retry_t() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& thread : threads) {
        thread.join();
    }
}

void load_retry_t::operator()(int, const std::string& name, const std::string&,
                              const std::string& url) {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
        threads_.emplace_back([this, name, url] { retry(name, url); });
    }
}

void load_retry_t::retry(const std::string& name, const std::string& url) {
    wait_(pause);
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
    }
    if (main_frame_ && main_frame_(url, name)) {
        return;
    }
    web_.navigate(name, url);
    web_.handler().browser_host().report("browser[=" + name + "] naviget to [" + url_for_log(url) +
                                         "]");
}

}  // namespace tovik::browser
