// Outside text on its way into a page: a command's parameter text, and any text that ends up in
// a callback or page push literal. Whatever the bytes, the page must read back exactly the text
// (line feeds aside where they are removed), envelopes must stay JSON, and reading parameters
// may fail only with its own exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "client/api/command_params.hpp"
#include "client/api/js_literal.hpp"
#include "client/api/result_envelope.hpp"
#include "foundation/json_text.hpp"
#include "tests/api/js_literal_reader.hpp"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::string without_line_feeds(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c != '\n') {
            out += c;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string read;

    require(testing_support::read_js_literal(tovik::js_literal_encode(text), read));
    require(read == text);
    require(testing_support::read_js_literal(tovik::js_literal_escape(text), read));
    require(read == without_line_feeds(text));

    require(testing_support::read_js_literal(tovik::make_result(-1, text, text, false), read));
    Json::Value envelope;
    require(tovik::parse_json(read, envelope));
    require(envelope["msg"].asString() == text && envelope["data"].asString() == text);

    Json::Value params;
    if (tovik::parse_params(text, params)) {
        for (const char* key : {"key", "val", "type", "section", "v"}) {
            try {
                tovik::member_text(params, key);
            } catch (const std::invalid_argument&) {
                // an array or object where text belongs: the command answers with its failure
            }
        }
    }
    return 0;
}
