/*
 * Schedules one retry per browser name after a pause; further failures of that name before it runs
 * only replace the URL it will load. State lives in a shared state_t so that tasks can outlive the
 * object. The destructor sets stopped while holding acting, and each task takes acting and checks
 * stopped before retry runs.
 */
#include "client/browser/load_retry.hpp"

#include "client/browser/web.hpp"

namespace tovik::browser {

load_retry_t::load_retry_t(web_t& web, main_frame_fn_t main_frame, task::scheduler_t& scheduler,
                           std::chrono::milliseconds pause)
    : web_(web), main_frame_(std::move(main_frame)), scheduler_(scheduler), pause_(pause) {}

load_retry_t::~load_retry_t() {
    // Taking acting first waits out a retry already running, so web_ is not used once this object
    // is gone.
    std::lock_guard acting(state_->acting);
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
}

void load_retry_t::set_waiting_page(const std::string& url) {
    std::lock_guard lock(state_->mutex);
    state_->waiting_page = url;
}

void load_retry_t::operator()(int, const std::string& name, const std::string&,
                              const std::string& url) {
    std::string waiting_page;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopped) {
            return;
        }
        // Example: failures of "main" with u1 and then u2 within the pause; the first schedules a
        // task, the second only stores u2, and the task loads u2.
        const bool already_waiting = state_->waiting.count(name) > 0;
        state_->waiting[name] = url;
        if (already_waiting) {
            return;
        }
        waiting_page = state_->waiting_page;
    }
    // Only pages fetched over HTTP: a link the main frame opens outside the browser reloads
    // the page that tried it, which must still be that page.
    const bool fetched = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (fetched && !waiting_page.empty()) {
        web_.navigate(name, waiting_page);
    }
    scheduler_.schedule(scheduler_.now() + pause_, [this, state = state_, name] {
        std::lock_guard acting(state->acting);
        {
            std::lock_guard lock(state->mutex);
            if (state->stopped) {
                return task::ticks_t::zero();
            }
        }
        retry(name);
        return task::ticks_t::zero();
    });
}

void load_retry_t::retry(const std::string& name) {
    std::string url;
    {
        std::lock_guard lock(state_->mutex);
        url = state_->waiting[name];
        // Erasing the entry lets the next failure of this name schedule a new retry.
        state_->waiting.erase(name);
    }
    if (main_frame_ && main_frame_(url, name)) {
        return;
    }
    web_.navigate(name, url);
    web_.handler().browser_host().report("browser[=" + name + "] naviget to [" + url_for_log(url) +
                                         "]");
}

}  // namespace tovik::browser
