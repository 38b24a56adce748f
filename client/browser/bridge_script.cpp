#include "client/browser/bridge_script.hpp"

#include <json/json.h>

#include "client/browser/lone_surrogates.hpp"
#include "foundation/json_text.hpp"

namespace tovik::browser {

std::string bridge_script(const trusted_origins_t& trusted) {
    Json::Value origins(Json::arrayValue);
    for (const auto& origin : trusted.origins()) {
        origins.append(origin);
    }
    // The binding is taken out of every page's reach at once; only a document of a trusted
    // origin whose enclosing frames are all of trusted origins too gets the two functions
    // (self.origin is the document's own, also for about:blank and sandboxed frames, and
    // location.ancestorOrigins names those of the frames above). Arguments travel as JSON:
    // strings, numbers and booleans as themselves, anything else as null; which of them count
    // is decided on the other side. Plain assignment leaves both functions writable,
    // enumerable and deletable.
    return std::string(R"((() => {
  const host = globalThis[')") +
           bridge_binding_name + R"('];
  delete globalThis[')" +
           bridge_binding_name + R"('];
  const go = History.prototype.go;
  History.prototype.back = function () {};
  History.prototype.forward = function () {};
  History.prototype.go = function (delta) { if (!delta) go.call(this, 0); };
  const trusted = )" +
           to_compact_json(origins) +
           R"(;
  const chain = [globalThis.origin, ...Array.from(location.ancestorOrigins || [])];
  if (typeof host !== 'function' || !chain.every((origin) => trusted.includes(origin))) return;
  const send = (name, args) => {
    const values = Array.prototype.map.call(args, (v) =>
        typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean' ? v : null);
    host(JSON.stringify({f: name, a: values}));
  };
  window.ExcuteCpp = function () { send('ExcuteCpp', arguments); };
  window.UIInt = function () { send('UIInt', arguments); };
})();
)";
}

std::optional<bridge_call_t> read_bridge_payload(const std::string& payload) {
    bool lone_surrogate = false;
    Json::Value value;
    if (!parse_json(replace_lone_surrogates(payload, lone_surrogate), value) || !value.isObject() ||
        !value["f"].isString() || !value["a"].isArray()) {
        return std::nullopt;
    }
    bridge_call_t call;
    call.function = value["f"].asString();
    call.lone_surrogate = lone_surrogate;
    if (call.function != "ExcuteCpp" && call.function != "UIInt") {
        return std::nullopt;
    }
    const Json::Value& arguments = value["a"];
    for (Json::ArrayIndex index = 0; index < call.arguments.size() && index < arguments.size();
         ++index) {
        if (arguments[index].isString()) {
            call.arguments[index] = arguments[index].asString();
        }
    }
    return call;
}

}  // namespace tovik::browser
