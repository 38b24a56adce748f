// Request heads from the network: the parser must never read outside the received bytes, and
// the path check must never pass a target that climbs or reaches a private folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/server/request_parser.hpp"
#include "client/server/target_path.hpp"

namespace {

bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    tovik::server::request_t request;
    const auto result = tovik::server::parse_request(input, request);
    if (result == tovik::server::parse_result_t::complete) {
        check(request.head_size > 0 && request.head_size <= input.size());
        check(inside(request.method, input) && inside(request.target, input) &&
              inside(request.if_modified_since, input));
    }
    const std::string_view target =
        result == tovik::server::parse_result_t::complete ? request.target : input;
    std::string relative;
    if (tovik::server::resolve_target(target, relative) == tovik::server::target_status_t::ok) {
        check(!relative.empty() && relative.front() != '/');
        check(relative.find("..") == std::string::npos);
        check(relative.find('\0') == std::string::npos);
        check(!tovik::server::is_private_path(relative));
    }
    return 0;
}
