// A page's bridge call as it reaches the browser side: any payload text. Reading it never
// fails other than by its result, and a call that is handled always carries the browser and
// frame and only strings at the text positions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/browser/bridge_script.hpp"
#include "client/browser/js_handler.hpp"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string payload(reinterpret_cast<const char*>(data), size);
    std::string function;
    Json::Value arguments;
    if (!tovik::browser::read_bridge_payload(payload, function, arguments)) {
        return 0;
    }
    bool sent = false;
    const tovik::browser::js_handler_t handler(
        7, 3, [](std::int32_t browser) { return browser == 3; },
        [&](std::int32_t browser, const tovik::browser::process_message_t& message) {
            sent = true;
            require(browser == 3);
            require(message.name == tovik::browser::js_call_message_name);
            require(message.int_at(0) == 3 && message.int_at(1) == 7);
            require(message.arguments.size() <= 5);
            for (std::size_t i = 2; i < message.arguments.size(); ++i) {
                require(message.arguments[i].isNull() || message.arguments[i].isString());
            }
        });
    const bool handled = handler.execute(function, arguments);
    require(handled == sent);
    require(handled == (function == "ExcuteCpp" || function == "UIInt"));
    return 0;
}
