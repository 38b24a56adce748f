#pragma once
// The engine's application object: the browser's switches and the pages' command table.
#include <string>
#include <vector>

#include "client/api/command_registry.hpp"

namespace tovik::browser {

class app_t {
public:
    // The switches the client adds, in order; [web] scale of config/config.ini is read now.
    std::vector<std::string> switches() const;
    command_registry_t& commands() { return commands_; }

private:
    command_registry_t commands_;
};

}  // namespace tovik::browser
