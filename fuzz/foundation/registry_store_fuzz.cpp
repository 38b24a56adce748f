// Registry store files come from outside the program: any bytes must give a value or nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/registry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto* name : {"InstDir", "nbid", ""}) {
        const auto value = tovik::find_hklm_string(bytes, "SOFTWARE\\Skivora", name);
        if (value.size() >= tovik::registry_value_capacity) {
            __builtin_trap();
        }
    }
    return 0;
}
