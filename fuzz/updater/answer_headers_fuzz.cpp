// Header lines of an answer from the update server, or from anything in its place. Whatever
// the bytes, reading them must not crash, the kept values carry no control bytes or outer blanks,
// and a range start is read only from a well-formed "bytes first-" beginning.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/answer_headers.hpp"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A kept value goes back to the server in a request header: no control bytes, no outer blanks.
void require_clean(const std::string& value) {
    for (char c : value) {
        require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    require(value.empty() || (value.front() != ' ' && value.back() != ' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    tovik::answer_headers_t headers;
    // Lines as the transfer library hands them over: each with its line end.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        headers.take(text.substr(0, length));
        text.remove_prefix(length);
    }
    for (const std::string* value :
         {&headers.content_range, &headers.etag, &headers.last_modified, &headers.accept_ranges}) {
        require_clean(*value);
    }
    if (auto first = tovik::range_start(headers.content_range)) {
        require(headers.content_range.rfind("bytes ", 0) == 0);
        require(headers.content_range.find('-') != std::string::npos);
        require(std::to_string(*first).size() <= headers.content_range.size());
    }
    return 0;
}
