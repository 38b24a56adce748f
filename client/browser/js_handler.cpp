/*
 * Turns a script call of ExcuteCpp or UIInt in one fixed frame into a process message, sent only
 * while lookup still finds the browser.
 */
#include "client/browser/js_handler.hpp"

namespace tovik::browser {

js_handler_t::js_handler_t(std::int64_t frame_id, std::int32_t browser_id,
                           browser_lookup_fn_t lookup, send_fn_t send)
    : frame_id_(frame_id),
      browser_id_(browser_id),
      lookup_(std::move(lookup)),
      send_(std::move(send)) {}

bool js_handler_t::execute(const std::string& function_name, const Json::Value& arguments) const {
    if (!lookup_ || !lookup_(browser_id_)) {
        return false;
    }
    const bool ui_int = function_name == "UIInt";
    if (!ui_int && function_name != "ExcuteCpp") {
        return false;
    }
    process_message_t message;
    message.name = js_call_message_name;
    message.set(0, browser_id_);
    // Only the low 32 bits of the frame id travel, as a signed value: 0x100000005 arrives as 5,
    // and 0xffffffff as -1.
    message.set(1, static_cast<std::int32_t>(static_cast<std::uint32_t>(frame_id_ & 0xffffffff)));
    const auto string_argument = [&](Json::ArrayIndex index) {
        return arguments.isArray() && index < arguments.size() && arguments[index].isString();
    };
    // UIInt carries its first string in slot 3, and ExcuteCpp its first three strings in slots 2
    // to 4; any other argument leaves its slot unset.
    if (ui_int) {
        message.set(2, "UIInt");
        if (string_argument(0)) {
            message.set(3, arguments[0]);
        }
    } else {
        for (Json::ArrayIndex index = 0; index < 3; ++index) {
            if (string_argument(index)) {
                message.set(2 + index, arguments[index]);
            }
        }
    }
    send_(browser_id_, message);
    return true;
}

}  // namespace tovik::browser
