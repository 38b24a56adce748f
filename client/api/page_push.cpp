/*
 * Builds and runs page scripts through the browser host's callables: push_to_page serializes a
 * string map to compact JSON, call_page_function wraps that text as the quoted argument of the
 * named function, and run_script runs the result in the main frame and reports it.
 */
#include "client/api/page_push.hpp"

#include <exception>

#include "client/api/js_literal.hpp"
#include "foundation/json_text.hpp"
#include "foundation/log_format.hpp"

namespace tovik {

bool run_script(const browser_host_t& host, const std::string& browser_name,
                const std::string& script) {
    // An empty run_in_main_frame counts as failure, and report runs only after the script was
    // accepted.
    if (!host.run_in_main_frame || !host.run_in_main_frame(browser_name, script)) {
        return false;
    }
    if (host.report) {
        host.report("excute_js:" + script);
    }
    return true;
}

bool call_page_function(const browser_host_t& host, const std::string& browser_name,
                        const std::string& function, const std::string& argument) {
    // Example: function AppCallback with argument {"a":"b"} gives AppCallback('...'), the argument
    // escaped by js_literal_escape for the single-quoted literal.
    return run_script(host, browser_name, function + "('" + js_literal_escape(argument) + "')");
}

bool push_to_page(const browser_host_t& host, const logger::log_fn_t& app_log,
                  const std::string& browser_name, const std::string& function,
                  const std::map<std::string, std::string>& values) {
    std::string text;
    // Building or writing the JSON may throw; that is logged and answers false without calling the
    // page.
    try {
        Json::Value object(Json::objectValue);
        for (const auto& [key, value] : values) {
            object[key] = value;
        }
        text = to_compact_json(object);
    } catch (const std::exception& e) {
        log_format(app_log, logger::level_t::error, "[push_data_to-web]catch js:%s", e.what());
        return false;
    }
    // Logged at debug before the call, so a failed call still leaves the text in the log.
    log_format(app_log, logger::level_t::debug, "browser_name=%s,fun_name=%s,js=%s", browser_name,
               function, text);
    return call_page_function(host, browser_name, function, text);
}

}  // namespace tovik
