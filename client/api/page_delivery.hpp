#pragma once
// Handing content to a page: the page function to_browser of the page with that wnd_id.
#include <functional>
#include <string>

namespace tovik {

using page_deliver_fn_t =
    std::function<void(const std::string& wnd_id, const std::string& content)>;

}  // namespace tovik
