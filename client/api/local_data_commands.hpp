#pragma once
// The pages' local data: the memory-only cache, the key/value store, the page text file and
// the configuration's settings.
#include <string>

#include "client/api/page_cache.hpp"
#include "foundation/key_value_store.hpp"
#include "foundation/logger.hpp"

namespace tovik {

class local_data_commands_t {
public:
    struct setup_t {
        // Where the key/value store reports a failed load or save.
        logger::log_fn_t log;
    };

    explicit local_data_commands_t(setup_t setup);

    // Reads the key/value store's file; once at start-up, before any command runs.
    void load();

    std::string write_cache_data(const std::string& params);
    std::string read_cache_data(const std::string& params);
    std::string clear_cache_data(const std::string& params);
    std::string write_file(const std::string& params);
    std::string read_file(const std::string& params);
    std::string remove_file(const std::string& params);
    std::string write_to_local(const std::string& params);
    std::string read_from_local(const std::string& params);
    std::string read_ini(const std::string& params);
    std::string write_ini(const std::string& params);

private:
    page_cache_t cache_;
    key_value_store_t store_;
};

}  // namespace tovik
