#pragma once
// Pushing data into pages: calling a named page function with one quoted text argument.
// Safe from any thread, as far as the browser host's callables are.
#include <map>
#include <string>

#include "client/api/browser_host.hpp"
#include "foundation/logger.hpp"

namespace tovik {

// The page function that receives the command API's own pushes.
inline constexpr const char* app_callback_function = "AppCallback";

// Runs script in the main frame of the named browser and reports "excute_js:" + script; false
// when no browser has the name.
bool run_script(const browser_host_t& host, const std::string& browser_name,
                const std::string& script);

// function('argument') in the named browser, the argument escaped for the literal.
bool call_page_function(const browser_host_t& host, const std::string& browser_name,
                        const std::string& function, const std::string& argument);

// The map as a compact JSON object of strings, handed to call_page_function.
bool push_to_page(const browser_host_t& host, const logger::log_fn_t& app_log,
                  const std::string& browser_name, const std::string& function,
                  const std::map<std::string, std::string>& values);

}  // namespace tovik
