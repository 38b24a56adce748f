#include "client/browser/bridge_script.hpp"

#include "foundation/json_text.hpp"

namespace tovik::browser {

std::string bridge_script() {
    // Arguments travel as JSON: strings, numbers and booleans as themselves, anything else as
    // null; which of them count is decided on the other side. The binding is taken out of
    // the page's reach once captured. Plain assignment leaves both functions writable,
    // enumerable and deletable.
    return std::string(R"((() => {
  const host = globalThis[')") +
           bridge_binding_name + R"('];
  if (typeof host !== 'function') return;
  delete globalThis[')" +
           bridge_binding_name + R"('];
  const send = (name, args) => {
    const values = Array.prototype.map.call(args, (v) =>
        typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean' ? v : null);
    host(JSON.stringify({f: name, a: values}));
  };
  window.ExcuteCpp = function () { send('ExcuteCpp', arguments); };
  window.UIInt = function () { send('UIInt', arguments); };
  const go = History.prototype.go;
  History.prototype.back = function () {};
  History.prototype.forward = function () {};
  History.prototype.go = function (delta) { if (!delta) go.call(this, 0); };
})();
)";
}

bool read_bridge_payload(const std::string& payload, std::string& function_name,
                         Json::Value& arguments) {
    Json::Value value;
    if (!parse_json(payload, value) || !value.isObject() || !value["f"].isString() ||
        !value["a"].isArray()) {
        return false;
    }
    function_name = value["f"].asString();
    arguments = value["a"];
    return true;
}

}  // namespace tovik::browser
