/*
 * Looks up a page's call in the command table, runs its handler, hands the result to the named
 * callback in the calling frame, then reports the call to the host's log. A name with no handler
 * returns before anything runs, is answered or reported.
 */
#include "client/api/command_dispatch.hpp"

namespace tovik {
namespace {

// The page's own log command would otherwise echo every line it logs into the host's log.
constexpr const char* unreported_function = "app_log";

}  // namespace

std::string call_report_line(const js_call_t& call, const std::string& result) {
    return "ExcuteCpp:cpp_func_name[" + call.function + "]param_from_js[" + call.params +
           "]js_call_back_func[" + call.callback + "]call_back_param[" + result + "]";
}

void dispatch_call(const command_registry_t& registry, const browser_host_t& host,
                   const js_call_t& call) {
    command_fn_t handler;
    if (!registry.find(call.function, handler)) {
        return;
    }
    const std::string result = handler(call.params);
    // The result goes between single quotes unchanged, so it must already be escaped for a script
    // literal. Without a callback or a run_in_frame function the result is dropped, but the call
    // is still reported.
    if (!call.callback.empty() && host.run_in_frame) {
        host.run_in_frame(call.browser_id, call.frame_id, call.callback + "('" + result + "')");
    }
    // Only app_log calls skip the report line.
    if (call.function != unreported_function && host.report) {
        host.report(call_report_line(call, result));
    }
}

}  // namespace tovik
