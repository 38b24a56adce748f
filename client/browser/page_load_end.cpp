/*
 * Reacts to finished loads by URL substring. The UI page pushes local storage values and frame
 * event 1, the hoverBall page raises event 2, and every load is logged.
 */
#include "client/browser/page_load_end.hpp"

#include "client/api/local_storage_push.hpp"
#include "foundation/log_format.hpp"

namespace tovik::browser {

void page_load_end_t::operator()(const std::string& url) const {
    // An empty ui_url matches nothing, so only the hoverBall page raises an event then.
    if (!ui_url.empty() && url.find(ui_url) != std::string::npos) {
        push_local_storage(push, mac ? mac() : "", ip ? ip() : "", http_port ? http_port() : "");
        if (post_frame_event) {
            post_frame_event(1);
        }
    } else if (url.find("html/hoverBall.html") != std::string::npos && post_frame_event) {
        post_frame_event(2);
    }
    log_format(app_log, logger::level_t::info, "load url=%s", url);
}

}  // namespace tovik::browser
