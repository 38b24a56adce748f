#pragma once
// The two script functions of every frame, ExcuteCpp and UIInt: a call becomes the message
// "js_call_cpp_msg" for the browser side, with only string arguments carried over.
#include <json/json.h>

#include <cstdint>
#include <functional>
#include <string>

#include "client/browser/process_message.hpp"

namespace tovik::browser {

class js_handler_t {
public:
    using browser_lookup_fn_t = std::function<bool(std::int32_t browser_id)>;
    using send_fn_t = std::function<void(std::int32_t browser_id, const process_message_t&)>;

    js_handler_t(std::int64_t frame_id, std::int32_t browser_id, browser_lookup_fn_t lookup,
                 send_fn_t send);

    // False when the call is not handled: the browser is gone or the name is neither function.
    // arguments is the script's argument list; only its strings travel.
    bool execute(const std::string& function_name, const Json::Value& arguments) const;

private:
    std::int64_t frame_id_;
    std::int32_t browser_id_;
    browser_lookup_fn_t lookup_;
    send_fn_t send_;
};

}  // namespace tovik::browser
