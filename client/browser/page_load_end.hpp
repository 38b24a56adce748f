#pragma once
// The client's answer to a finished page load: the main page gets its local storage values and
// the main frame hears of it; the hover ball's page is announced too; every load is logged.
#include <functional>
#include <string>

#include "client/api/base_api.hpp"
#include "foundation/logger.hpp"

namespace tovik::browser {

struct page_load_end_t {
    // The main page's URL: a loaded URL containing it is the main page.
    std::string ui_url;
    base_api_t::push_fn_t push;
    std::function<std::string()> mac;
    std::function<std::string()> ip;
    std::function<std::string()> http_port;
    // Posts the frame's window-event message with this wparam.
    std::function<void(int wparam)> post_frame_event;
    logger::log_fn_t app_log;

    void operator()(const std::string& url) const;
};

}  // namespace tovik::browser
