// A page's bridge call as it reaches the browser side: any payload text. Reading it never
// fails other than by its result, and a call it reads is one of the two functions. Mending lone
// surrogates leaves none, and mends nothing a second time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/browser/bridge_script.hpp"
#include "client/browser/lone_surrogates.hpp"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string payload(reinterpret_cast<const char*>(data), size);
    const auto call = tovik::browser::read_bridge_payload(payload);
    if (call) {
        require(call->function == "ExcuteCpp" || call->function == "UIInt");
    }
    bool found = false;
    const std::string mended = tovik::browser::replace_lone_surrogates(payload, found);
    bool again = false;
    require(tovik::browser::replace_lone_surrogates(mended, again) == mended && !again);
    return 0;
}
