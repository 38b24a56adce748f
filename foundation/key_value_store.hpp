#pragma once
// The pages' key/value store in config/local_data.dat: loaded once, rewritten after each change.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/logger.hpp"

namespace tovik {

class key_value_store_t {
public:
    key_value_store_t(std::filesystem::path file, logger::log_fn_t log);

    // Reads the file; a missing or truncated one keeps what was read and logs an error.
    void load();
    std::optional<std::string> get(const std::string& key) const;
    // Both change the map and rewrite the file; a failed save is logged, the change stays.
    void set(const std::string& key, const std::string& value);
    void erase(const std::string& key);
    std::map<std::string, std::string> entries() const;

private:
    bool save_locked() const;

    std::filesystem::path file_;
    logger::log_fn_t log_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> entries_;
};

}  // namespace tovik
