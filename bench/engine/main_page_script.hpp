#pragma once
// Runs script in the main frame of the browser named "main" and waits for its value.
#include <json/json.h>

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "client/browser/web.hpp"

namespace bench {

// None when the script threw or the frame is gone.
inline std::optional<Json::Value> run_in_main_page(tovik::browser::web_t& web,
                                                   const std::string& script) {
    auto result = std::make_shared<std::promise<std::optional<Json::Value>>>();
    auto future = result->get_future();
    web.engine().evaluate(web.engine().main_frame(web.find_browser("main")), script,
                          [result](bool ok, const Json::Value& value) {
                              result->set_value(ok ? std::optional(value) : std::nullopt);
                          });
    return future.get();
}

}  // namespace bench
