/*
 * Keeps each type's values in a map of vectors under one mutex, so append, read and clear may be
 * called from different threads; read copies the values into a fresh JSON array.
 */
#include "client/api/page_cache.hpp"

namespace tovik {

void page_cache_t::append(const std::string& type, const Json::Value& value) {
    std::lock_guard lock(mutex_);
    // operator[] creates the type's vector on its first append.
    values_[type].push_back(value);
}

Json::Value page_cache_t::read(const std::string& type) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(type);
    if (found == values_.end()) {
        return Json::Value::null;
    }
    Json::Value array(Json::arrayValue);
    for (const Json::Value& value : found->second) {
        array.append(value);
    }
    return array;
}

void page_cache_t::clear(const std::string& type) {
    std::lock_guard lock(mutex_);
    // Erasing removes the type entirely, so a later read answers null, not an empty array; erasing
    // an absent type does nothing.
    values_.erase(type);
}

}  // namespace tovik
