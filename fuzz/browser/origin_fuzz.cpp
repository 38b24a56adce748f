// Frame URLs and configured entries as origins: any text. An origin is "null" or
// scheme://host[:port] and reads as itself again, so trust is decided on one spelling.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/browser/trusted_origins.hpp"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    const std::string origin = tovik::browser::origin_of(url);
    require(origin == "null" || origin.find("://") != std::string::npos);
    require(tovik::browser::origin_of(origin) == origin);
    require(!tovik::browser::trusted_origins_t({url}).trusts("null"));
    return 0;
}
