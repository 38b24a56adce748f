#pragma once
// The command table: command names mapped to the handlers that pages call through ExcuteCpp.
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace tovik {

// Takes the parameter text of one call and returns its result text.
using command_fn_t = std::function<std::string(const std::string& params)>;

class command_registry_t {
public:
    // Registering a name again replaces the earlier handler.
    void add(const std::string& name, command_fn_t handler);
    // Copies the handler out, so a running command never holds the table lock.
    bool find(const std::string& name, command_fn_t& handler) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, command_fn_t> handlers_;
};

}  // namespace tovik
