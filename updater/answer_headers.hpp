#pragma once
// The headers of an HTTP answer that decide whether a broken-off download may be continued:
// read one line at a time as the transfer library hands them over.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

struct answer_headers_t {
    std::string content_range;
    std::string etag;
    std::string last_modified;
    std::string accept_ranges;

    // One header line, its line end included or not. A status line starts a new answer
    // (after a redirect or an interim one): only the last answer's headers count.
    void take(std::string_view line);
};

// The first byte of a "bytes first-last/total" range, or nothing when it is not one.
std::optional<std::uint64_t> range_start(std::string_view content_range);

}  // namespace tovik
