/*
 * Builds the key-guard script once, with the binding name spliced into its source, and turns the
 * JSON the script sends through that binding back into a key event. The script prevents Chromium's
 * default action for the listed combinations on trusted keydowns, in the capture phase, and
 * forwards only F5 and F12. window_key_from_payload reads the fields the script stringifies.
 */
#include "platform/engine/window_keys_script.hpp"

#include "foundation/json_text.hpp"

namespace engine {

// Built on the first call and kept for the process. A guard property on window makes a second run
// in the same document return early, so only one listener is added. Ctrl with I, C, M or Delete is
// prevented only when Shift is also held.
const std::string& window_keys_script() {
    // The page still sees every key; only Chromium's own action is prevented. Keys a text field
    // needs (Ctrl+A, C, V, X, Z, Y) are not among them.
    static const std::string script = std::string(R"((() => {
  const binding = ')") + window_keys_binding + R"(';
  if (window['__skivora_window_keys']) {
    return;
  }
  Object.defineProperty(window, '__skivora_window_keys', {value: true});
  const ctrl = new Set(['KeyN', 'KeyT', 'KeyW', 'KeyR', 'KeyP', 'KeyS', 'KeyU', 'KeyH', 'KeyJ',
    'KeyO', 'KeyD', 'KeyF', 'KeyG', 'KeyL', 'KeyE', 'KeyK', 'KeyB', 'KeyQ', 'F4', 'F5',
    'Equal', 'Minus', 'Digit0', 'NumpadAdd', 'NumpadSubtract', 'Numpad0', 'Tab', 'PageUp',
    'PageDown', 'Delete', 'KeyI', 'KeyC', 'KeyM']);
  const ctrl_only_with_shift = new Set(['KeyI', 'KeyC', 'KeyM', 'Delete']);
  const alone = new Set(['F3', 'F5', 'F6', 'F7', 'F10', 'F11', 'F12', 'BrowserBack',
    'BrowserForward', 'BrowserHome', 'BrowserRefresh', 'BrowserSearch']);
  const alt = new Set(['ArrowLeft', 'ArrowRight', 'Home', 'KeyD', 'KeyE', 'KeyF']);
  const chromiums = (e) => {
    if (e.ctrlKey && !e.altKey) {
      return ctrl.has(e.code) && (e.shiftKey || !ctrl_only_with_shift.has(e.code));
    }
    if (e.altKey && !e.ctrlKey) {
      return alt.has(e.code) || e.code === 'F4';
    }
    return !e.ctrlKey && !e.altKey && alone.has(e.code);
  };
  addEventListener('keydown', (e) => {
    if (!e.isTrusted || !chromiums(e)) {
      return;
    }
    e.preventDefault();
    if ((e.code === 'F5' || e.code === 'F12') && typeof window[binding] === 'function') {
      window[binding](JSON.stringify({key: e.key, code: e.code, keyCode: e.keyCode,
        alt: e.altKey, ctrl: e.ctrlKey, shift: e.shiftKey, meta: e.metaKey}));
    }
  }, true);
})();)";
    return script;
}

std::optional<key_event_t> window_key_from_payload(const std::string& payload) {
    Json::Value value;
    // A payload without an integer keyCode yields none; missing key, code or modifier fields read
    // as empty strings or false.
    if (!tovik::parse_json(payload, value) || !value.isObject() ||
        !value["keyCode"].isInt()) {
        return std::nullopt;
    }
    key_event_t key;
    // Raw key down, since the script forwards only keydown events.
    key.type = key_event_t::type_t::raw_key_down;
    key.windows_key_code = value["keyCode"].asInt();
    key.key = value["key"].asString();
    key.code = value["code"].asString();
    key.modifiers = (value["alt"].asBool() ? modifier::alt : 0) |
                    (value["ctrl"].asBool() ? modifier::ctrl : 0) |
                    (value["meta"].asBool() ? modifier::meta : 0) |
                    (value["shift"].asBool() ? modifier::shift : 0);
    return key;
}

}  // namespace engine
