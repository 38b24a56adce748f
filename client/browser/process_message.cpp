/*
 * Stores positional arguments and reads them back with defaults instead of throwing on missing or
 * mistyped ones.
 */
#include "client/browser/process_message.hpp"

namespace tovik::browser {

void process_message_t::set(std::size_t position, Json::Value value) {
    if (arguments.size() <= position) {
        arguments.resize(position + 1);
    }
    // Writing past the end fills the gap with nulls: set(3, x) on an empty message leaves
    // positions 0 to 2 unset.
    arguments[position] = std::move(value);
}

std::string process_message_t::string_at(std::size_t position) const {
    if (position >= arguments.size() || !arguments[position].isString()) {
        return {};
    }
    return arguments[position].asString();
}

std::int32_t process_message_t::int_at(std::size_t position) const {
    if (position >= arguments.size() || !arguments[position].isInt()) {
        return 0;
    }
    return arguments[position].asInt();
}

}  // namespace tovik::browser
