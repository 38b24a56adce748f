#include "foundation/json_text.hpp"

#include <memory>
#include <sstream>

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
    // Each thread keeps its writer and stream: making them (settings read from the builder, a
    // stream's locale) costs more than writing a short message.
    thread_local const std::unique_ptr<Json::StreamWriter> writer(
        compact_builder().newStreamWriter());
    thread_local std::ostringstream stream;
    stream.str(std::string());
    stream.clear();
    writer->write(value, &stream);
    return std::move(stream).str();
}

bool parse_json(std::string_view text, Json::Value& value, std::string* error) {
    // Each thread keeps its reader, for the reason the writer is kept.
    thread_local const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        builder["failIfExtra"] = true;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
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
