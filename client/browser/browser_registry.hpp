#pragma once
// Browsers by name: every page's browser is found by its window's identifier.
#include <map>
#include <mutex>
#include <string>

#include "platform/engine/engine.hpp"

namespace tovik::browser {

class browser_registry_t {
public:
    // Replaces any earlier browser of that name; the older one runs on, nameless.
    void set(const std::string& name, engine::browser_id_t browser);
    // 0 when no browser has the name.
    engine::browser_id_t find(const std::string& name) const;
    // The first name of the browser, empty when it has none.
    std::string name_of(engine::browser_id_t browser) const;
    void erase(const std::string& name);
    void erase_browser(engine::browser_id_t browser);

private:
    mutable std::mutex mutex_;
    std::map<std::string, engine::browser_id_t> browsers_;
};

}  // namespace tovik::browser
