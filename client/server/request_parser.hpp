#pragma once
// Parses the head of one HTTP/1.x request (request line and header fields) from received
// bytes, without copying: every text is a view into those bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovik::server {

struct request_t {
    std::string_view method;
    std::string_view target;
    int minor_version = 1;  // HTTP/1.<minor>
    // Bytes of the request line and the header fields, closing blank line included.
    std::size_t head_size = 0;
    std::optional<std::uint64_t> content_length;
    bool chunked_or_other_coding = false;  // any Transfer-Encoding
    bool connection_close = false;
    bool connection_keep_alive = false;
    std::string_view if_modified_since;

    // Whether the connection stays open after the answer.
    bool keep_alive() const {
        return minor_version >= 1 ? !connection_close : connection_keep_alive;
    }
};

enum class parse_result_t { incomplete, complete, bad };

// Parses the head at the start of data. Bytes after the head (a body, a next request) are
// left alone.
parse_result_t parse_request(std::string_view data, request_t& request);

}  // namespace tovik::server
