#pragma once
// One pending ExcuteCpp call and its dispatch through the command table.
#include <cstdint>
#include <string>

#include "client/api/browser_host.hpp"
#include "client/api/command_registry.hpp"

namespace tovik {

struct js_call_t {
    std::string callback;  // may be empty: the result is then dropped
    std::string params;
    std::string function;
    std::int64_t frame_id = 0;  // the calling frame's identifier
    std::int32_t browser_id = 0;
};

// Runs the call's command and hands its result to callback('result') in the calling frame.
// Unknown names are ignored without a trace. Runs on the browser host's UI thread.
void dispatch_call(const command_registry_t& registry, const browser_host_t& host,
                   const js_call_t& call);

// The host's report line for a finished call: "ExcuteCpp:cpp_func_name[...]param_from_js[...]
// js_call_back_func[...]call_back_param[...]".
std::string call_report_line(const js_call_t& call, const std::string& result);

}  // namespace tovik
