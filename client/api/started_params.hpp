#pragma once
// The parameter text each program was last started with, by executable file name; the launch
// and the player launch record, query_process_params reads.
#include <map>
#include <mutex>
#include <string>

namespace tovik {

class started_params_t {
public:
    void remember(const std::string& name, const std::string& params);
    // "" when the program was never started with parameters.
    std::string find(const std::string& name) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> params_;
};

}  // namespace tovik
