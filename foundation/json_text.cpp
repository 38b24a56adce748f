#include "foundation/json_text.hpp"

#include <memory>

namespace tovik {
namespace {

Json::StreamWriterBuilder compact_builder() {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    builder["enableYAMLCompatibility"] = false;
    builder["dropNullPlaceholders"] = false;
    builder["useSpecialFloats"] = false;
    builder["emitUTF8"] = true;
    return builder;
}

}  // namespace

std::string to_compact_json(const Json::Value& value) {
    // jsoncpp keeps object members in a std::map, so members come out in byte-wise key order.
    static const Json::StreamWriterBuilder builder = compact_builder();
    return Json::writeString(builder, value);
}

bool parse_json(std::string_view text, Json::Value& value, std::string* error) {
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder b;
        b["collectComments"] = false;
        b["failIfExtra"] = true;
        return b;
    }();
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) {
        if (error != nullptr) {
            *error = errors;
        }
        return false;
    }
    value = std::move(parsed);
    return true;
}

}  // namespace tovik
