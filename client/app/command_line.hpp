#pragma once
// The client's command-line options: "--activity_id" <value>, "--fhpos" <value>, "--update".
#include <functional>
#include <string>
#include <vector>

#include "foundation/logger.hpp"

namespace tovik::app {

// Writes one [section] key=value of config/config.ini; true on success.
using write_setting_fn_t = std::function<bool(const std::wstring& section, const std::wstring& key,
                                              const std::wstring& value)>;

// Records the options' settings and returns whether the updater started the client.
// args holds the program name first, as main() receives it.
bool apply_command_line(const std::vector<std::wstring>& args, const logger::log_fn_t& log,
                        const write_setting_fn_t& write_setting);

}  // namespace tovik::app
