/*
 * Turns engine key and mouse events into the parameter objects of the protocol's Input domain.
 * Each enumeration value picks its protocol name by position in a fixed table of four, so the
 * table order must match the enumeration. at() throws std::out_of_range for a value past the
 * table.
 */
#include "platform/engine/devtools_input.hpp"

#include <array>
#include <cstddef>

namespace engine {
namespace {

// Protocol names, in the order of the enumerations' values.
constexpr std::array<const char*, 4> key_type_names{"rawKeyDown", "keyDown", "keyUp", "char"};
constexpr std::array<const char*, 4> mouse_type_names{"mousePressed", "mouseReleased", "mouseMoved",
                                                      "mouseWheel"};
constexpr std::array<const char*, 4> mouse_button_names{"none", "left", "middle", "right"};

}  // namespace

Json::Value key_event_params(const key_event_t& key) {
    Json::Value params;
    // The enumeration value is the table index: a key type of 2 gives "keyUp".
    params["type"] = key_type_names.at(static_cast<std::size_t>(key.type));
    params["windowsVirtualKeyCode"] = key.windows_key_code;
    params["nativeVirtualKeyCode"] = key.native_key_code;
    params["key"] = key.key;
    params["code"] = key.code;
    params["modifiers"] = key.modifiers;
    // Events that produce no character, such as a raw key down, carry no text field at all.
    if (!key.text.empty()) {
        params["text"] = key.text;
    }
    return params;
}

Json::Value mouse_event_params(const mouse_event_t& mouse) {
    Json::Value params;
    params["type"] = mouse_type_names.at(static_cast<std::size_t>(mouse.type));
    params["x"] = mouse.x;
    params["y"] = mouse.y;
    // A button value of 0 maps to "none", the value sent for moves without a pressed button.
    params["button"] = mouse_button_names.at(static_cast<std::size_t>(mouse.button));
    params["clickCount"] = mouse.click_count;
    params["modifiers"] = mouse.modifiers;
    // Scroll deltas are sent only for wheel events; other mouse types leave them out.
    if (mouse.type == mouse_event_t::type_t::wheel) {
        params["deltaX"] = mouse.delta_x;
        params["deltaY"] = mouse.delta_y;
    }
    return params;
}

}  // namespace engine
