#pragma once
// The pages' memory-only cache: JSON values kept per type name in arrival order.
#include <json/json.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tovik {

class page_cache_t {
public:
    void append(const std::string& type, const Json::Value& value);
    // The type's values as a JSON array, or null when the type holds nothing.
    Json::Value read(const std::string& type) const;
    void clear(const std::string& type);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Json::Value>> values_;
};

}  // namespace tovik
